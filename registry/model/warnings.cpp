#include "registry/model/warnings.h"

#include <cstdio>

namespace quernix {

WarningSink stderrWarnings() {
    return [](const QString& message) {
        std::fprintf(stderr, "quernix: warning: %s\n", message.toLocal8Bit().constData());
    };
}

void WarningCap::reportUnreported(const QString& file, const QString& what) const {
    if (unreported_ > 0)
        sink_(QStringLiteral("%1: %2 more %3, not reported").arg(file).arg(unreported_).arg(what));
}

} // namespace quernix
