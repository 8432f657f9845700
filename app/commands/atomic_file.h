#pragma once

#include "app/commands/removed_on_signal.h"
#include "registry/regfile/output_sink.h"

#include <QString>
#include <memory>
#include <optional>

namespace quernix {

// An output file that appears only once it is complete: bytes go to a temporary file beside the
// target, and commit() renames it over the target. Until then the target is untouched; the
// temporary file is removed when the object goes without commit(), or when SIGINT, SIGTERM or
// SIGHUP ends the program first (see RemovedOnSignal), so that a failure or an interruption part
// way leaves nothing that looks finished. Throws WriteError naming the target on any failure.
class AtomicFile {
public:
    explicit AtomicFile(const QString& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    regfile::OutputSink& sink() { return *sink_; }
    // Flushes the file to disk and puts it in the target's place.
    void commit();

private:
    QString target_;
    // As messages name it.
    QString shownTarget_;
    QByteArray temporary_;
    int fd_ = -1;
    std::optional<RemovedOnSignal> removal_;
    std::unique_ptr<regfile::DescriptorSink> sink_;
};

} // namespace quernix
