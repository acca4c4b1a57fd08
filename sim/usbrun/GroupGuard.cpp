#include "sim/usbrun/GroupGuard.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/bus/SimError.h"
#include "sim/usbrun/ForkedProcess.h"

namespace tarnix::sim {

namespace {

constexpr char kLetGo = 1;

// Sends the message whole, with no SIGPIPE when the watch has gone (the send fails then). Async-signal-safe.
bool Tell(int socket, const void* data, std::size_t length)
{
    return io::FileDescriptor::WriteAllWith(
        [socket](const char* bytes, std::size_t count) { return ::send(socket, bytes, count, MSG_NOSIGNAL); }, data,
        length);
}

// The kernel's default ceiling of the open-files limit (fs.nr_open).
constexpr rlim_t kDefaultCeiling = 1 << 20;

// The highest descriptor number this process can hold: below the hard limit of open files. A limit raised
// above the kernel's default ceiling counts as that ceiling, so that closing one by one stays quick.
int HighestDescriptor()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max == RLIM_INFINITY ||
        limit.rlim_max > kDefaultCeiling) {
        return static_cast<int>(kDefaultCeiling - 1);
    }
    return limit.rlim_max > 0 ? static_cast<int>(limit.rlim_max - 1) : 0;
}

// Closes every descriptor but `kept`. A system that refuses close_range (ENOSYS before Linux 5.9, EPERM
// under a seccomp filter) gets them closed one by one, up to `highest`.
void CloseAllBut(int kept, int highest)
{
    const bool below = kept == 0 || ::close_range(0, static_cast<unsigned>(kept) - 1, 0) == 0;
    const bool above = ::close_range(static_cast<unsigned>(kept) + 1, ~0U, 0) == 0;
    if (below && above) {
        return;
    }
    for (int fd = 0; fd <= highest; ++fd) {
        if (fd != kept) {
            ::close(fd);
        }
    }
}

// Signals that reached the watch before it left the owner's process group were meant for that group: they
// are dropped (a signal made ignored while pending is discarded), so that none ends the watch once its
// signals are unblocked.
void DropPendingSignals()
{
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction earlier {};
        if (signal != SIGKILL && signal != SIGSTOP && sigismember(&pending, signal) == 1 &&
            ::sigaction(signal, &ignore, &earlier) == 0) {
            ::sigaction(signal, &earlier, nullptr);
        }
    }
}

// The watch: waits for the group's name, then for the end of the connection (the owner has ended: the group
// is killed), a word from the owner (it lets the group go) or the end of the group. It leaves the owner's
// process group before it unblocks signals, so that no signal meant for that group ends it, and closes its
// copy of the owner's end by name, whatever becomes of the other descriptors, so that the owner's end alone
// keeps the connection open.
[[noreturn]] void Watch(int fromOwner, int ownersEnd, int highest)
{
    ::setpgid(0, 0);
    ::close(ownersEnd);
    CloseAllBut(fromOwner, highest);
    DropPendingSignals();
    ForkedProcess::DefaultSignalHandling();
    pid_t group = 0;
    if (ForkedProcess::ReadMessage(fromOwner, &group, sizeof group) != static_cast<ssize_t>(sizeof group) ||
        group <= 0) {
        ::_exit(0);
    }
    for (;;) {
        pollfd owner{fromOwner, POLLIN, 0};
        const int ready = ::poll(&owner, 1, GroupGuard::kCheckMs);
        if (ready > 0) {
            char word = 0;
            if (ForkedProcess::ReadMessage(fromOwner, &word, sizeof word) == 0) {
                ::kill(-group, SIGKILL);
            }
            ::_exit(0);
        }
        if (ready == 0 && ::kill(-group, 0) != 0 && errno == ESRCH) {
            ::_exit(0);
        }
    }
}

}  // namespace

GroupGuard::GroupGuard()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw SimError("cannot make a connection to watch the command's group");
    }
    io::FileDescriptor fromOwner(ends[0]);
    toWatch_ = io::FileDescriptor(ends[1]);
    const int highest = HighestDescriptor();
    const ForkedProcess::SignalsHeld held;
    watch_ = ::fork();
    if (watch_ == 0) {
        Watch(fromOwner.Get(), toWatch_.Get(), highest);
    }
    if (watch_ < 0) {
        throw SimError("cannot start the process that watches the command's group");
    }
}

GroupGuard::~GroupGuard()
{
    static_cast<void>(Tell(toWatch_.Get(), &kLetGo, sizeof kLetGo));
    toWatch_ = io::FileDescriptor();
    // The watch may have been reaped already by a wait for any child (ChildProcess::WaitForLeftovers).
    while (::waitpid(watch_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void GroupGuard::WatchOwnGroup() const
{
    const pid_t group = ::getpgrp();
    if (group == ::getpid()) {  // never the group of the process that started it
        static_cast<void>(Tell(toWatch_.Get(), &group, sizeof group));
    }
}

}  // namespace tarnix::sim
