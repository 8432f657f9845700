/*
 * Builds the program's messages in their fixed shapes and writes them to standard error, one line
 * each in the locale's encoding. The sink, with its separate routes for warnings and notes, and
 * the error teller share one output function.
 */
#include "registry/model/warnings.h"

#include <cstdio>

namespace quernix {

namespace {

void tell(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

} // namespace

WarningSink stderrWarnings() {
    return WarningSink(
        [](const QString& warning) { tell(QStringLiteral("quernix: warning: ") + warning); },
        [](const QString& note) { tell(QStringLiteral("quernix: note: ") + note); });
}

void tellError(const QString& message, const QString& command) {
    tell((command.isEmpty() ? QStringLiteral("quernix: ")
                            : QStringLiteral("quernix %1: ").arg(command)) +
         message);
}

// One arg call fills all three places at once, so a file name that itself holds "%2" is left as it
// is.
QString lineWarning(const QString& file, std::size_t line, const QString& reason) {
    return QStringLiteral("%1:%2: %3").arg(file, QString::number(line), reason);
}

QString hex(std::uint64_t number) {
    return QStringLiteral("0x%1").arg(number, 0, 16);
}

QString offsetWarning(const QString& file, std::uint64_t offset, const QString& reason) {
    return QStringLiteral("%1:%2: %3").arg(file, hex(offset), reason);
}

// With AtOnce, report() has already told of the first one past the cap. With AtEnd, 103 warnings
// give 100 lines and then "3 more".
void WarningCap::reportUnreported() const {
    if (unreported_ > 0 && tally_ == Tally::AtEnd)
        sink_(QStringLiteral("%1: %2 more %3, not reported")
                  .arg(file_, QString::number(unreported_), what_));
}

} // namespace quernix
