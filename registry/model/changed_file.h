#pragma once

#include "registry/model/warnings.h"

#include <QString>
#include <atomic>

namespace quernix {

// Tells the user, once per file, that a file read lazily no longer holds what it held when it
// was opened. The readers notice it when the bytes they meet no longer read as they did then;
// what is gone is left out, never shown as the bytes read now. Threads reading one file may give
// it at the same time.
class ChangedFileNotice {
public:
    ChangedFileNotice() = default;
    ChangedFileNotice(QString fileName, WarningSink warn)
        : fileName_(std::move(fileName)), warn_(std::move(warn)) {}
    // Only while no thread reads the file yet.
    ChangedFileNotice& operator=(ChangedFileNotice&& other) noexcept {
        fileName_ = std::move(other.fileName_);
        warn_ = std::move(other.warn_);
        warned_ = other.warned_.load();
        return *this;
    }

    // Warns the first time only.
    void warnOnce() const;
    bool warned() const { return warned_.load(std::memory_order_relaxed); }

private:
    QString fileName_;
    WarningSink warn_;
    mutable std::atomic<bool> warned_ = false;
};

} // namespace quernix
