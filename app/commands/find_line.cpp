/*
 * Builds a match's line in UTF-16, escaping each field before the separating TABs are added so
 * that those stay bare, and appends it to the caller's buffer as UTF-8.
 */
#include "app/commands/find_line.h"

namespace quernix {
namespace {

QStringView escapeOf(QChar c) {
    switch (c.unicode()) {
    case u'\\':
        return u"\\\\";
    case u'\t':
        return u"\\t";
    case u'\r':
        return u"\\r";
    case u'\n':
        return u"\\n";
    default:
        return {};
    }
}

void appendEscaped(QString& line, const QString& field) {
    const QChar* run = field.constData();
    const QChar* const end = run + field.size();
    // `run` marks the start of what is not yet copied, so plain stretches are appended whole:
    // `a\b` goes in as `a`, two backslashes, then `b`.
    for (const QChar* p = run; p != end; ++p) {
        if (const QStringView escape = escapeOf(*p); !escape.isEmpty()) {
            line.append(run, p - run);
            line.append(escape);
            run = p + 1;
        }
    }
    line.append(run, end - run);
}

} // namespace

void appendFindLine(QByteArray& lines, const QStringList& fields) {
    QString line;
    line.reserve(256);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += u'\t';
        appendEscaped(line, fields[i]);
    }
    line += u'\n';
    lines += line.toUtf8();
}

} // namespace quernix
