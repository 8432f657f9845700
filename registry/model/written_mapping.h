#pragma once

#include <cstddef>

namespace quernix {

// Marks, for as long as it lives, a file mapped copy-on-write that the program writes into. When
// another program shortens the file, a page that vanishes there must come back writable (see
// readVanishedFilePagesAsZeros), or the write that met it faults again.
class WrittenMapping {
public:
    WrittenMapping(const void* start, std::size_t length);
    ~WrittenMapping();
    WrittenMapping(const WrittenMapping&) = delete;
    WrittenMapping& operator=(const WrittenMapping&) = delete;

private:
    std::size_t slot_;
};

// Whether `address` lies in a live WrittenMapping; safe to ask in a signal handler.
bool inWrittenMapping(const void* address) noexcept;

} // namespace quernix
