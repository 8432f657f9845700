#pragma once

#include "registry/model/file_bytes.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace quernix::image {

// Reads up to `length` bytes of a file at `offset` into `buffer`; gives how many were read, or
// -1 with `error` set to why. May be called on several threads at once.
using ReadAt = std::function<std::int64_t(std::int64_t offset, char* buffer, std::size_t length,
                                          QString& error)>;

// Opens another reader of the same file that reads apart from every other (through a handle of
// its own on the image), so that threads reading ahead do not wait for each other; gives an
// empty ReadAt where it cannot. Called on the thread that then reads through it.
using OpenReadAt = std::function<ReadAt()>;

// The bytes of a file of `size` bytes read through `read` only where they are first touched:
// memory is reserved for them, and a thread fills each chunk of it on its first fault
// (userfaultfd). Chunks touched in order have those after them read ahead on threads of their
// own, each through its own reader from `another` (or through `read` where it gives none). A
// chunk that cannot be read reads as zeros, and readFailure() says why (the failure nearest the
// start); no fault ever waits for good. Gives nullptr where the system refuses userfaultfd
// (containers often do): the caller then reads the file whole.
std::shared_ptr<const FileBytes> bytesFilledOnTouch(std::size_t size, ReadAt read,
                                                    OpenReadAt another, QString displayName);

} // namespace quernix::image
