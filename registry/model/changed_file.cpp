/*
 * Warns at most once per notice that a file changed: the exchange lets only the first call
 * through.
 */
#include "registry/model/changed_file.h"

namespace quernix {

void ChangedFileNotice::warnOnce() const {
    if (warned_.exchange(true))
        return;
    warn_(QStringLiteral("%1: changed on disk after it was opened; what it no longer holds is "
                         "left out")
              .arg(fileName_));
}

} // namespace quernix
