#pragma once

namespace tarnix::sim {

// While it lives, SIGALRM interrupts a blocking read or write of the program once the given time has passed:
// the call fails with EINTR (the handler is installed without SA_RESTART). For a program with one thread that
// uses SIGALRM for nothing else (tarnix-gadget): the signal goes to that thread, and the timer is the
// process's one real-time interval timer.
class StageDeadline {
public:
    explicit StageDeadline(int milliseconds);
    ~StageDeadline();
    StageDeadline(const StageDeadline&) = delete;
    StageDeadline& operator=(const StageDeadline&) = delete;
};

}  // namespace tarnix::sim
