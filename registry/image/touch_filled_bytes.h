#pragma once

#include "registry/model/file_bytes.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace quernix::image {

// Reads up to `length` bytes of a file at `offset` into `buffer`; gives how many were read, or
// -1 with `error` set to why. Called on a thread of its own, one call at a time.
using ReadAt = std::function<std::int64_t(std::int64_t offset, char* buffer, std::size_t length,
                                          QString& error)>;

// The bytes of a file of `size` bytes read through `read` only where they are first touched:
// memory is reserved for them, and a thread fills each chunk of it on its first fault
// (userfaultfd). A chunk that cannot be read reads as zeros, and readFailure() says why; no
// fault ever waits for good. Gives nullptr where the system refuses userfaultfd (containers
// often do): the caller then reads the file whole.
std::shared_ptr<const FileBytes> bytesFilledOnTouch(std::size_t size, ReadAt read,
                                                    QString displayName);

} // namespace quernix::image
