// The gadget's endpoint zero when the host has given up on a transfer: a stage nobody takes ends at its
// deadline instead of holding the gadget for ever. A pipe stands in for FunctionFS's ep0, whose read and
// write of a stage block the same way until the other side moves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>

#include "io/FileDescriptor.h"
#include "sim/gadget/ControlEndpoint.h"

namespace tarnix::sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDeadlineMs = 300;
// Far beyond the deadline: a stage still blocked by then would have blocked for ever.
constexpr auto kPatience = std::chrono::seconds(5);

// Runs the stage on a thread of its own, the only one SIGALRM may reach (as in tarnix-gadget, whose one
// thread handles it); true when it ended by itself within kPatience. Otherwise `release` unblocks it.
bool EndsByItself(const std::function<void()>& stage, const std::function<void()>& release)
{
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &alarm, &before);
    auto done = std::async(std::launch::async, [&] {
        pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
        stage();
    });
    const bool ended = done.wait_for(kPatience) == std::future_status::ready;
    if (!ended) {
        release();
    }
    done.wait();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ended;
}

struct Pipe {
    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            read = io::FileDescriptor(ends[0]);
            write = io::FileDescriptor(ends[1]);
        }
    }
    io::FileDescriptor read;
    io::FileDescriptor write;
};

TEST(ControlEndpoint, AnOutDataStageTheHostNeverSendsEndsAtTheDeadline)
{
    Pipe pipe;
    ASSERT_TRUE(pipe.read.IsValid());
    const int writer = pipe.write.Get();
    ControlEndpoint endpoint(std::move(pipe.read), kDeadlineMs);
    const ControlSetup dnload{0x21, 1, 2, 0, 16};
    std::optional<std::vector<std::uint8_t>> data;
    const auto start = Clock::now();
    const bool ended =
        EndsByItself([&] { data = endpoint.ReceiveData(dnload); }, [&] { EXPECT_EQ(::write(writer, "x", 1), 1); });
    ASSERT_TRUE(ended) << "the read of the data stage still waited after " << kPatience.count() << " s";
    EXPECT_FALSE(data) << "no data stage";
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kDeadlineMs));
}

TEST(ControlEndpoint, AnInDataStageTheHostNeverTakesEndsAtTheDeadline)
{
    Pipe pipe;
    ASSERT_TRUE(pipe.write.IsValid());
    // A full pipe: the next write blocks, as a data stage the host does not take.
    ASSERT_EQ(::fcntl(pipe.write.Get(), F_SETFL, O_NONBLOCK), 0);
    std::array<char, 4096> filler{};
    while (::write(pipe.write.Get(), filler.data(), filler.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(::fcntl(pipe.write.Get(), F_SETFL, 0), 0);
    const int reader = pipe.read.Get();
    ControlEndpoint endpoint(std::move(pipe.write), kDeadlineMs);
    const ControlSetup getStatus{0xA1, 3, 0, 0, 6};
    bool finished = true;
    const bool ended = EndsByItself(
        [&] {
            finished = endpoint.Finish(getStatus, ControlAnswer::WithData({0, 1, 0, 0, 5, 0}));
        },
        [&] {
            while (::read(reader, filler.data(), filler.size()) == static_cast<ssize_t>(filler.size())) {
            }
        });
    ASSERT_TRUE(ended) << "the write of the data stage still waited after " << kPatience.count() << " s";
    EXPECT_FALSE(finished) << "the answer did not reach the host";
}

TEST(ControlEndpoint, AStageTheHostTakesIsNotCutShort)
{
    Pipe pipe;
    ASSERT_TRUE(pipe.read.IsValid());
    ASSERT_EQ(::write(pipe.write.Get(), "\x21\x00\x00\x00\x08", 5), 5);
    ControlEndpoint endpoint(std::move(pipe.read), kDeadlineMs);
    std::optional<std::vector<std::uint8_t>> data;
    ASSERT_TRUE(EndsByItself([&] { data = endpoint.ReceiveData(ControlSetup{0x21, 1, 0, 0, 5}); }, [] {}));
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, (std::vector<std::uint8_t>{0x21, 0x00, 0x00, 0x00, 0x08}));
    itimerval timer{};
    ASSERT_EQ(::getitimer(ITIMER_REAL, &timer), 0);
    EXPECT_EQ(timer.it_value.tv_sec, 0) << "the deadline ends with its stage";
    EXPECT_EQ(timer.it_value.tv_usec, 0);
}

}  // namespace
}  // namespace tarnix::sim
