#include "registry/model/changed_file.h"

namespace quernix {

void ChangedFileNotice::give() const {
    if (given_.exchange(true))
        return;
    warn_(QStringLiteral("%1: changed on disk after it was opened; what it no longer holds is "
                         "left out")
              .arg(fileName_));
}

} // namespace quernix
