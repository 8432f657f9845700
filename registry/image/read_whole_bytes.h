#pragma once

#include "registry/image/touch_filled_bytes.h"

namespace quernix::image {

// The bytes of a file of `size` bytes read whole through `read` at once, in large steps, into
// memory asked to be backed by huge pages: a reader of every byte then takes far fewer page
// faults than where they fill on touch. Throws SourceError naming `displayName` and the offset
// where a read fails or finds no data.
std::shared_ptr<const FileBytes> bytesReadWhole(std::size_t size, const ReadAt& read,
                                                const QString& displayName);

} // namespace quernix::image
