// The watch of a command's group, in this process: letting the group go never raises SIGPIPE, also when the
// watch has already ended and nothing reads the word any more.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/usbrun/GroupGuard.h"

namespace tarnix::sim {
namespace {

// A group that ends at once: its watch ends too, and the guard then lets go of it towards a watch that is
// gone. With SIGPIPE at its default action (no library ignores it here), that must not end this process.
void LetGoOfAGroupWhoseWatchHasEnded()
{
    std::signal(SIGPIPE, SIG_DFL);
    {
        const GroupGuard guard;
        const pid_t member = ::fork();
        if (member == 0) {
            ::setpgid(0, 0);
            guard.WatchOwnGroup();
            ::_exit(0);
        }
        ::waitpid(member, nullptr, 0);
        // The watch, the only child left, ends once it has seen the group gone.
        while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
    }
    std::exit(0);
}

TEST(GroupGuardDeathTest, LettingGoAfterTheWatchHasEndedRaisesNoSigpipe)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LetGoOfAGroupWhoseWatchHasEnded(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarnix::sim
