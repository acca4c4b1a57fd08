// Preloaded (LD_PRELOAD) into a program under test: fsync(2) of a folder at or below the folder that
// $TARNIX_UNSYNCABLE_FOLDER names fails with EIO, as on a file system whose folders cannot be flushed.
// Every other fsync(2) is the C library's own.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the descriptor is a folder whose path lies at or below `top`.
bool IsFolderBelow(int fd, const char* top)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) {
        return false;
    }
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) {
        return false;
    }
    path[length] = '\0';
    const std::size_t topLength = std::strlen(top);
    return std::strncmp(path, top, topLength) == 0 && (path[topLength] == '\0' || path[topLength] == '/');
}

}  // namespace

extern "C" int fsync(int fd)
{
    const char* top = std::getenv("TARNIX_UNSYNCABLE_FOLDER");
    if (top != nullptr && top[0] == '/' && IsFolderBelow(fd, top)) {
        errno = EIO;
        return -1;
    }
    using Fsync = int (*)(int);
    const auto next = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd);
}
