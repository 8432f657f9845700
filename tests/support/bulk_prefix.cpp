/*
 * Finds the prefix a benchmark starts from and inflates its system.reg by repeating the keys under
 * new parents.
 */
#include "tests/support/bulk_prefix.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <algorithm>
#include <cstdio>

namespace quernix::testing {

std::optional<QString> benchmarkPrefix(int argc, char** argv) {
    const QString prefix = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral(QUERNIX_SHARED_FIXTURES "/wine-prefix");
    if (!QFile::exists(prefix + QStringLiteral("/system.reg"))) {
        std::printf("no Wine prefix at %s; nothing measured\n", qPrintable(prefix));
        return std::nullopt;
    }
    return prefix;
}

bool writeBulkSystem(const QString& fixture, const QString& out, int copies) {
    QFile in(fixture);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = in.readAll();
    std::FILE* file = std::fopen(QFile::encodeName(out).constData(), "wb");
    if (!file)
        return false;
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), file);
    const QList<QByteArray> lines = text.split('\n');
    // Skips the file header, which must appear just once; without any key line the copies add
    // nothing.
    const auto body = std::find_if(lines.begin(), lines.end(),
                                   [](const QByteArray& l) { return l.startsWith('['); });
    for (int copy = 1; copy <= copies; ++copy) {
        // Wine doubles backslashes in key names, so in copy 7 [Software\\Sample] becomes
        // [Software\\Bulk\\Copy007\\Software\\Sample].
        const QByteArray prefix =
            "[Software\\\\Bulk\\\\Copy" + QByteArray::number(copy).rightJustified(3, '0') + "\\\\";
        for (auto line = body; line != lines.end(); ++line) {
            // Only key lines get the new parent; values and other lines are copied byte for byte.
            if (line->startsWith('['))
                std::fputs((prefix + line->mid(1)).constData(), file);
            else
                std::fwrite(line->constData(), 1, static_cast<std::size_t>(line->size()), file);
            std::fputc('\n', file);
        }
    }
    // Closing writes out what is still buffered, so a failure at that point also gives false.
    return std::fclose(file) == 0;
}

} // namespace quernix::testing
