#include "sim/gadget/StageDeadline.h"

#include <sys/time.h>

#include <csignal>

namespace tarnix::sim {

namespace {

void Interrupt(int) {}

}  // namespace

StageDeadline::StageDeadline(int milliseconds)
{
    struct sigaction action {};
    action.sa_handler = Interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    itimerval timer{};
    timer.it_value.tv_sec = milliseconds / 1000;
    timer.it_value.tv_usec = (milliseconds % 1000) * 1000;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

StageDeadline::~StageDeadline()
{
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
}

}  // namespace tarnix::sim
