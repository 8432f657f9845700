#include "registry/model/warnings.h"

#include <cstdio>

namespace quernix {

namespace {

void tell(const char* label, const QString& message) {
    std::fprintf(stderr, "quernix: %s%s\n", label, message.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

WarningSink stderrWarnings() {
    return WarningSink([](const QString& warning) { tell("warning: ", warning); },
                       [](const QString& note) { tell("note: ", note); });
}

void tellError(const QString& message) {
    tell("", message);
}

QString lineWarning(const QString& file, std::size_t line, const QString& reason) {
    return QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(reason);
}

QString offsetWarning(const QString& file, std::uint64_t offset, const QString& reason) {
    return QStringLiteral("%1:0x%2: %3").arg(file).arg(offset, 0, 16).arg(reason);
}

void WarningCap::reportUnreported() const {
    if (unreported_ > 0 && tally_ == Tally::AtEnd)
        sink_(
            QStringLiteral("%1: %2 more %3, not reported").arg(file_).arg(unreported_).arg(what_));
}

} // namespace quernix
