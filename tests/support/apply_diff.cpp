/*
 * Joins both exports into one UTF-8 text and parses it in a single pass, collecting roots and
 * warnings together.
 */
#include "tests/support/apply_diff.h"

#include "registry/regfile/reg_file.h"

#include <QStringDecoder>
#include <stdexcept>

namespace quernix::testing {

Applied applyDiff(const QByteArray& before, const QByteArray& diff) {
    // A byte-order mark decides the encoding; without one it is UTF-8.
    QStringDecoder decode(QStringDecoder::encodingForData(diff).value_or(QStringConverter::Utf8),
                          QStringConverter::Flag::Stateless);
    const QString text = decode(diff);
    const qsizetype headerEnd = text.indexOf(u'\n');
    if (headerEnd < 0)
        throw std::invalid_argument("the diff has no header line");
    QByteArray combined = before;
    // Otherwise the diff's first line would run on from before's last.
    if (!combined.endsWith('\n'))
        combined += '\n';
    combined += text.mid(headerEnd + 1).toUtf8();
    Applied applied;
    applied.roots =
        regfile::readBytes(combined, QStringLiteral("applied.reg"),
                           [&](const QString& warning) { applied.warnings << warning; });
    return applied;
}

} // namespace quernix::testing
