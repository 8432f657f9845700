#pragma once

namespace quernix {

// The registry readers map their files. When another program shortens a file while it is
// mapped, reading a page past the new end raises SIGBUS; with this installed such a page reads
// as zeros instead, which the readers meet as damage and report, so the program goes on. A page
// of a WrittenMapping comes back writable, so that the write that met it completes.
void readVanishedFilePagesAsZeros();

} // namespace quernix
