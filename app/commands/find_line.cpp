#include "app/commands/find_line.h"

namespace quernix {
namespace {

QString escaped(const QString& field) {
    QString text;
    text.reserve(field.size());
    for (const QChar c : field) {
        switch (c.unicode()) {
        case u'\\':
            text += QStringLiteral("\\\\");
            break;
        case u'\t':
            text += QStringLiteral("\\t");
            break;
        case u'\r':
            text += QStringLiteral("\\r");
            break;
        case u'\n':
            text += QStringLiteral("\\n");
            break;
        default:
            text += c;
        }
    }
    return text;
}

} // namespace

void appendFindLine(QByteArray& lines, const QStringList& fields) {
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            lines += '\t';
        lines += escaped(fields[i]).toUtf8();
    }
    lines += '\n';
}

} // namespace quernix
