#include "app/commands/removed_on_signal.h"

#include <array>
#include <atomic>
#include <pthread.h>
#include <unistd.h>

namespace quernix {
namespace {

constexpr std::array CaughtSignals{SIGINT, SIGTERM, SIGHUP};

// Read by the handler, which may run at any moment: only lock-free atomics are safe there.
std::array<std::atomic<const char*>, RemovedOnSignal::MaxFiles> pendingFiles{};
static_assert(std::atomic<const char*>::is_always_lock_free);

sigset_t caughtSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : CaughtSignals)
        sigaddset(&set, signal);
    return set;
}

// Only async-signal-safe calls: unlink and raise.
void removeAndEnd(int signal) {
    for (const auto& file : pendingFiles)
        if (const char* path = file.load())
            ::unlink(path);
    // SA_RESETHAND has put back the default action; the signal, held off while this handler
    // runs, ends the program as soon as it returns.
    ::raise(signal);
}

void catchSignals() {
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    action.sa_mask = caughtSet();
    action.sa_flags = SA_RESETHAND;
    for (const int signal : CaughtSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_DFL)
            ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

RemovedOnSignal::RemovedOnSignal(const char* path) {
    [[maybe_unused]] static const bool caught = [] {
        catchSignals();
        return true;
    }();
    for (std::size_t i = 0; i < MaxFiles; ++i) {
        const char* none = nullptr;
        if (pendingFiles[i].compare_exchange_strong(none, path)) {
            slot_ = i;
            return;
        }
    }
}

RemovedOnSignal::~RemovedOnSignal() {
    if (slot_ < MaxFiles)
        pendingFiles[slot_].store(nullptr);
}

HeldSignals::HeldSignals() {
    const sigset_t caught = caughtSet();
    ::pthread_sigmask(SIG_BLOCK, &caught, &previous_);
}

HeldSignals::~HeldSignals() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace quernix
