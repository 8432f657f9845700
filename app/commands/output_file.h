#pragma once

#include "app/commands/atomic_file.h"
#include "registry/regfile/output_sink.h"

#include <QString>
#include <memory>
#include <optional>

namespace quernix {

// Where -o FILE writes. A character device or a named pipe is written straight, as the shell's
// `>` writes it: a temporary file renamed over it would put a regular file in the node's place.
// Anything else is a regular file, or one to make: at the end of any symbolic links, which stay,
// it is written as an AtomicFile in its own folder. A folder, a block device or a socket is
// refused. Throws WriteError naming the target on any failure.
class OutputFile {
public:
    explicit OutputFile(const QString& target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    regfile::OutputSink& sink() { return atomic_ ? atomic_->sink() : *direct_; }
    // Puts a regular file in its place; closes a device or a pipe.
    void commit();

private:
    QString shownTarget_;
    std::optional<AtomicFile> atomic_;
    int fd_ = -1; // written straight
    std::unique_ptr<regfile::DescriptorSink> direct_;
};

} // namespace quernix
