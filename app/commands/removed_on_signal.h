#pragma once

#include <csignal>
#include <cstddef>

namespace quernix {

// While it lives, SIGINT, SIGTERM and SIGHUP first remove the file at `path` and then end the
// program as they would have, so that an interrupted write leaves no temporary file behind. Only
// a signal whose action is still the default one is caught: one that the program ignores (as
// nohup has SIGHUP ignored) or handles itself keeps its action. Up to MaxFiles files at once; one
// beyond them is left to the signal. `path` must stay valid and unchanged while the object lives.
class RemovedOnSignal {
public:
    static constexpr std::size_t MaxFiles = 8;

    explicit RemovedOnSignal(const char* path);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    std::size_t slot_ = MaxFiles; // MaxFiles when none was free
};

// Holds those signals off in the calling thread while it lives; one that comes meanwhile is
// delivered when it goes. Creating a file and making it RemovedOnSignal is then one step.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t previous_;
};

} // namespace quernix
