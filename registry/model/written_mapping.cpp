#include "registry/model/written_mapping.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace quernix {
namespace {

// A signal handler may neither lock nor allocate, so the marks are a fixed table of atomics. A
// mark lives only while a replay writes, so a few slots serve every thread that loads a hive.
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
constexpr std::size_t Slots = 64;
constexpr std::uintptr_t Claimed = 1; // taken, its range not yet set
std::array<std::atomic<std::uintptr_t>, Slots> starts{};
std::array<std::atomic<std::uintptr_t>, Slots> ends{};

} // namespace

WrittenMapping::WrittenMapping(const void* start, std::size_t length) {
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    for (std::size_t slot = 0;; slot = (slot + 1) % Slots) {
        std::uintptr_t free = 0;
        if (starts[slot].compare_exchange_strong(free, Claimed)) {
            ends[slot].store(first + length);
            starts[slot].store(first);
            slot_ = slot;
            return;
        }
        if (slot == Slots - 1)
            std::this_thread::yield(); // every slot taken: one frees as soon as its replay ends
    }
}

WrittenMapping::~WrittenMapping() {
    ends[slot_].store(0);
    starts[slot_].store(0);
}

bool inWrittenMapping(const void* address) noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (std::size_t slot = 0; slot < Slots; ++slot) {
        const std::uintptr_t start = starts[slot].load();
        if (start > Claimed && at >= start && at < ends[slot].load())
            return true;
    }
    return false;
}

} // namespace quernix
