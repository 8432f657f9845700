#include "registry/model/changed_file.h"

namespace quernix {

void ChangedFileNotice::give() const {
    if (given_)
        return;
    given_ = true;
    warn_(QStringLiteral("%1: changed on disk after it was opened; what it no longer holds is "
                         "left out")
              .arg(fileName_));
}

} // namespace quernix
