#include "app/commands/find_line.h"

#include <algorithm>
#include <string_view>

namespace quernix {
namespace {

// The most UTF-16 units converted at a time: a long field never has a whole copy of its own.
constexpr qsizetype PieceUnits = 1 << 16;

std::string_view escapeOf(char16_t c) {
    switch (c) {
    case u'\\':
        return "\\\\";
    case u'\t':
        return "\\t";
    case u'\r':
        return "\\r";
    case u'\n':
        return "\\n";
    default:
        return {};
    }
}

// ASCII is copied as it is, anything else converted as QString::toUtf8 does (half of a surrogate
// pair as '?'), which the piece must then not split.
void appendEscaped(std::string& line, QStringView piece) {
    const char16_t* p = piece.utf16();
    const char16_t* const end = p + piece.size();
    while (p != end) {
        const char16_t* run = p;
        while (p != end && *p < 0x80 && escapeOf(*p).empty())
            ++p;
        if (p != run) {
            const std::size_t at = line.size();
            line.resize(at + std::size_t(p - run));
            std::copy(run, p, line.begin() + std::ptrdiff_t(at));
        }
        if (p == end)
            return;
        if (*p < 0x80) {
            line += escapeOf(*p++);
            continue;
        }
        run = p;
        while (p != end && *p >= 0x80)
            ++p;
        const QByteArray utf8 = QStringView(run, p).toUtf8();
        line.append(utf8.constData(), std::size_t(utf8.size()));
    }
}

} // namespace

void appendFindField(std::string& line, QStringView field, const std::function<void()>& spill) {
    while (field.size() > PieceUnits) {
        const qsizetype size =
            field[PieceUnits - 1].isHighSurrogate() ? PieceUnits - 1 : PieceUnits;
        appendEscaped(line, field.first(size));
        field = field.sliced(size);
        if (spill)
            spill();
    }
    appendEscaped(line, field);
}

void appendLeadingFields(std::string& line, const QStringList& fields) {
    for (const QString& field : fields) {
        appendFindField(line, field);
        line += '\t';
    }
}

} // namespace quernix
