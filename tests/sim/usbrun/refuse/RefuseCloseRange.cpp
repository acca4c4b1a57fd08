// refuse_close_range ENOSYS|EPERM COMMAND [ARGS...]: runs the command (exec, same process) under a seccomp
// filter that fails every close_range(2) with the error, as a kernel before Linux 5.9 (ENOSYS) or a
// container's seccomp profile (EPERM) does. The filter holds for the command and every program it starts.

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the architecture's audit number is not known here"
#endif

namespace {

bool RefuseCloseRange(unsigned error)
{
    sock_filter program[] = {
        // Calls of another architecture are left alone.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "ENOSYS") != 0 && std::strcmp(argv[1], "EPERM") != 0)) {
        std::fprintf(stderr, "usage: refuse_close_range ENOSYS|EPERM COMMAND [ARGS...]\n");
        return 2;
    }
    if (!RefuseCloseRange(std::strcmp(argv[1], "ENOSYS") == 0 ? ENOSYS : EPERM)) {
        std::perror("refuse_close_range: seccomp");
        return 2;
    }
    ::execvp(argv[2], argv + 2);
    std::perror("refuse_close_range: exec");
    return 127;
}
