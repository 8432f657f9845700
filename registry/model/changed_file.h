#pragma once

#include "registry/model/warnings.h"

#include <QString>

namespace quernix {

// Tells the user, once per file, that a file read lazily no longer holds what it held when it
// was opened. The readers notice it when the bytes they meet no longer read as they did then;
// what is gone is left out, never shown as the bytes read now.
class ChangedFileNotice {
public:
    ChangedFileNotice() = default;
    ChangedFileNotice(QString fileName, WarningSink warn)
        : fileName_(std::move(fileName)), warn_(std::move(warn)) {}

    // Warns the first time only.
    void warnOnce() const;
    bool warned() const { return warned_; }

private:
    QString fileName_;
    WarningSink warn_;
    mutable bool warned_ = false;
};

} // namespace quernix
