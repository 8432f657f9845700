/*
 * Turns spans of an opened registry export back into names and values, decoding on demand instead
 * of keeping decoded copies. The constructor skips the byte-order mark and settles the encoding,
 * which picks the char16_t or the char instance of the templates on later calls. name() and
 * value() go through holds() first, since the file may have changed after its spans were taken;
 * spelledName() does not. Backslash escapes are undone before 8-bit text is decoded. For a
 * REGEDIT4 file, setRegedit4() has to come before value(), or text held as hex is not widened.
 */
#include "registry/regfile/reg_file_text.h"

#include "registry/model/utf16le.h"
#include "registry/regfile/reg_file_syntax.h"

#include <QStringDecoder>
#include <cstring>
#include <optional>

namespace quernix::regfile {
namespace detail {

QString decode8Bit(const char* p, std::size_t size) {
    const auto view = QByteArrayView(p, static_cast<qsizetype>(size));
    // The cast matters where char is signed: byte E9 would be negative there and pass for ASCII.
    // Empty input takes this path too.
    if (std::all_of(p, p + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(view);
    // A U+FEFF that starts a name or a string is text of its own; the file's mark is skipped apart.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(view);
    // One bad sequence sends the whole piece to Latin-1, so the choice is made for each name or
    // string, not for the file: C3 A9 reads as é, while E9 74 is not valid UTF-8 and reads as ét.
    return utf8.hasError() ? QString::fromLatin1(view) : text;
}

} // namespace detail

namespace {

using detail::scanHex;
using detail::unescape;

// REGEDIT4 wrote text types' hex data in the single-byte code page; the registry holds UTF-16LE.
QByteArray widened(const QByteArray& bytes) {
    // The zero fill supplies the high half of each unit, so 41 00 becomes 41 00 00 00.
    QByteArray wide(bytes.size() * 2, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        wide[2 * i] = bytes[i];
    return wide;
}

template <class Char> QString textOf(const Char* p, const Char* end, bool escaped) {
    if constexpr (sizeof(Char) == 2) {
        // QString copies the units here, so the result does not depend on the file staying mapped.
        if (!escaped)
            return QString(reinterpret_cast<const QChar*>(p), end - p);
        const auto text = unescape(p, end);
        return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
    } else {
        if (!escaped)
            return detail::decode8Bit(p, static_cast<std::size_t>(end - p));
        const auto text = unescape(p, end);
        return detail::decode8Bit(text.data(), text.size());
    }
}

// Lets textOf skip the unescaping pass when there is nothing to undo.
template <class Char> bool hasBackslash(const Char* p, const Char* end) {
    return std::find(p, end, Char('\\')) != end;
}

// Nothing when hex data that read when the file was opened no longer does.
template <class Char>
std::optional<Value> valueOf(const Char* text, const ValueSpan& ref, bool regedit4) {
    Value value;
    value.type = ref.type;
    const Char* nameBegin = text + ref.nameBegin;
    const Char* nameEnd = text + ref.nameEnd;
    value.name = textOf(nameBegin, nameEnd, hasBackslash(nameBegin, nameEnd));
    switch (ref.form) {
    case DataForm::Text: {
        const Char* begin = text + ref.dataBegin;
        const Char* end = text + ref.dataEnd;
        value.data = utf16le::bytesWithNul(textOf(begin, end, hasBackslash(begin, end)));
        break;
    }
    case DataForm::Dword:
        value.data = QByteArray(4, '\0');
        // The number comes from the span, not from the text. On a little-endian machine 1 is
        // stored as 01 00 00 00.
        std::memcpy(value.data.data(), &ref.dataBegin, 4);
        break;
    case DataForm::Hex:
        if (!scanHex(text + ref.dataBegin, text + ref.dataEnd, &value.data).ok)
            return std::nullopt;
        // Quoted text needs no such step, as textOf has already made UTF-16 of it.
        if (regedit4 && holdsText(ref.type))
            value.data = widened(value.data);
        break;
    case DataForm::Remove:
        break;
    }
    return value;
}

template <class Char>
bool marksInPlace(const Char* text, std::size_t length, const ValueSpan& ref) {
    // An offset at or past the end counts as a missing mark and is not read, so a span that no
    // longer fits the text is refused.
    const auto at = [&](std::uint32_t offset, char mark) {
        return offset < length && text[offset] == Char(mark);
    };
    // In a text that starts with "ab"="x" the name is 1 to 3, with quotes at 0 and 3, and the data
    // 6 to 7, with quotes at 5 and 7. The test for 0 keeps the unsigned subtraction from wrapping.
    const bool named = ref.nameBegin > 0 && at(ref.nameBegin - 1, '"') && at(ref.nameEnd, '"');
    // The unnamed value has an empty span that stands on its @ sign.
    const bool unnamed = ref.nameBegin == ref.nameEnd && at(ref.nameBegin, '@');
    if (!named && !unnamed)
        return false;
    switch (ref.form) {
    case DataForm::Text:
        return ref.dataBegin > 0 && at(ref.dataBegin - 1, '"') && at(ref.dataEnd, '"');
    case DataForm::Hex:
        // The colon ends the hex: or hex(N): prefix. Data on the last line may have no line break
        // after it, so the end of the text will do as well.
        return ref.dataBegin > 0 && at(ref.dataBegin - 1, ':') &&
               (ref.dataEnd == length || at(ref.dataEnd, '\r') || at(ref.dataEnd, '\n'));
    // No data marks are tested for these two; a dword's dataBegin is its number, not an offset.
    // The marks around the name decide.
    case DataForm::Dword:
    case DataForm::Remove:
        break;
    }
    return true;
}

} // namespace

std::shared_ptr<RegFileText> RegFileText::fromFile(const QString& path) {
    return std::make_shared<RegFileText>(mapFile(path));
}

std::shared_ptr<RegFileText> RegFileText::fromBytes(QByteArray bytes) {
    return std::make_shared<RegFileText>(holdBytes(std::move(bytes)));
}

RegFileText::RegFileText(std::shared_ptr<const FileBytes> bytes) : bytes_(std::move(bytes)) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes_->data());
    const std::size_t size = bytes_->size();
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "UTF-16LE text is read in place");
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        encoding_ = Encoding::Utf16;
        text_ = data + 2;
        // An odd last byte is dropped: 7 bytes give (7 - 2) / 2 = 2 units.
        length_ = (size - 2) / 2;
    } else if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        text_ = data + 3;
        length_ = size - 3;
    } else {
        // Text without a mark counts as 8-bit; decode8Bit then settles UTF-8 or Latin-1 piece by
        // piece.
        text_ = data;
        length_ = size;
    }
}

bool RegFileText::holds(const ValueSpan& ref) const {
    const bool held = encoding_ == Encoding::Utf16 ? marksInPlace(utf16(), length_, ref)
                                                   : marksInPlace(utf8(), length_, ref);
    if (!held)
        changed_.warnOnce();
    return held;
}

QString RegFileText::name(const ValueSpan& ref) const {
    return holds(ref) ? spelledName(ref) : QString();
}

// The span is used unchecked, so its offsets must lie within the text.
QString RegFileText::spelledName(const ValueSpan& ref) const {
    if (encoding_ == Encoding::Utf16) {
        const char16_t* text = utf16();
        return textOf(text + ref.nameBegin, text + ref.nameEnd,
                      hasBackslash(text + ref.nameBegin, text + ref.nameEnd));
    }
    const char* text = utf8();
    return textOf(text + ref.nameBegin, text + ref.nameEnd,
                  hasBackslash(text + ref.nameBegin, text + ref.nameEnd));
}

Value RegFileText::value(const ValueSpan& ref) const {
    if (!holds(ref))
        return {};
    std::optional<Value> value = encoding_ == Encoding::Utf16 ? valueOf(utf16(), ref, regedit4_)
                                                              : valueOf(utf8(), ref, regedit4_);
    // The marks can be in place while the hex between them no longer scans; that counts as a
    // changed file too.
    if (!value) {
        changed_.warnOnce();
        return {};
    }
    return std::move(*value);
}

} // namespace quernix::regfile
