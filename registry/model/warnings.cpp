#include "registry/model/warnings.h"

#include <cstdio>

namespace quernix {

WarningSink stderrWarnings() {
    return [](const QString& message) {
        std::fprintf(stderr, "quernix: warning: %s\n", message.toLocal8Bit().constData());
    };
}

} // namespace quernix
