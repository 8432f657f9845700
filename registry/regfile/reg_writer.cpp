#include "registry/regfile/reg_writer.h"

#include "registry/model/utf16le.h"
#include "registry/regfile/reg_file_format.h"

#include <QStringView>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace quernix::regfile {
namespace {

// Hex data wraps once a line reaches this many columns, leaving room for the "xx," that
// crossed it and the closing backslash within 80 columns, as regedit wraps it.
constexpr std::size_t WrapColumn = 77;
// Continuation lines start with two blanks.
constexpr std::size_t ContinuationIndent = 2;
// The buffer is handed on once it holds this many code units.
constexpr std::size_t FlushUnits = std::size_t{1} << 19;
// Hex data is written this many bytes at a time, straight into the buffer.
constexpr std::size_t HexChunkBytes = 64 * 1024;

constexpr char HexDigits[] = "0123456789abcdef";

} // namespace

RegWriter::RegWriter(OutputSink& sink, ExportEncoding encoding)
    : sink_(sink), encoding_(encoding),
      toUtf8_(QStringConverter::Utf8, QStringConverter::Flag::Stateless) {
    // Room for a full buffer and the longest piece written before the next check: a chunk of
    // hex, three units a byte with its line breaks.
    const std::size_t room = FlushUnits + HexChunkBytes * 4;
    if (encoding_ == ExportEncoding::Utf16)
        utf16_.reserve(room);
    else
        utf8_.reserve(room);
}

bool RegWriter::canNameKey(QStringView name) {
    if (name.isEmpty())
        return false;
    for (const QChar c : name)
        if (c == u'\\' || c == u'\r' || c == u'\n' || c == u'\0')
            return false;
    return true;
}

QString RegWriter::unnamableKeyWarning(QStringView path, QStringView name) {
    return QStringLiteral("%1: %2 cannot be written; left out with what lies below")
        .arg(path, name.isEmpty()
                       ? QStringLiteral("a key whose name is empty")
                       : QStringLiteral("a key name holding a backslash, a line break or a NUL"));
}

bool RegWriter::canNameValue(QStringView name) {
    return !name.contains(u'\0');
}

QString RegWriter::unnamableValueWarning(QStringView path, QStringView name) {
    return QStringLiteral("%1: the value named \"%2\" cannot be written, as an export cannot hold "
                          "a NUL in a name; left out")
        .arg(path, name.toString().replace(u'\0', QStringLiteral("\\0")));
}

bool RegWriter::keepsText(QStringView text) const {
    if (encoding_ == ExportEncoding::Utf16)
        return true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (!c.isHighSurrogate() || i + 1 == text.size() || !text[i + 1].isLowSurrogate())
            return false;
        ++i;
    }
    return true;
}

void RegWriter::header() {
    if (encoding_ == ExportEncoding::Utf16)
        utf16_.push_back(u'\xFEFF');
    ascii(format::Version5Header);
    endLine();
}

void RegWriter::key(QStringView path) {
    section(0, path);
}

void RegWriter::removedKey(QStringView path) {
    section(u'-', path);
}

void RegWriter::section(char16_t marker, QStringView path) {
    endLine(); // the blank line that ends the header or the key before
    put(u'[');
    if (marker)
        put(marker);
    text(path.utf16(), path.utf16() + path.size());
    put(u']');
    endLine();
    inSection_ = true;
}

void RegWriter::value(const Value& value) {
    const std::size_t column = valueName(value.name);
    if (const std::optional<QString> text = quotedText(value)) {
        put(u'"');
        escaped(*text);
        put(u'"');
    } else if (value.type == regtype::Dword && value.data.size() == 4) {
        dword(value.data);
    } else {
        hex(value.type, value.data, column);
    }
    endLine();
}

void RegWriter::removedValue(QStringView name) {
    valueName(name);
    put(u'-');
    endLine();
}

void RegWriter::finish() {
    if (inSection_)
        endLine();
    flush();
}

std::size_t RegWriter::valueName(QStringView name) {
    if (name.isEmpty()) {
        ascii("@=");
        return 2;
    }
    put(u'"');
    const std::size_t columns = escaped(name);
    ascii("\"=");
    return columns + 3;
}

// Returns the columns taken, counted in UTF-16 code units whatever the encoding, so that hex data
// after the name wraps alike in both.
std::size_t RegWriter::escaped(QStringView text) {
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    std::size_t escapes = 0;
    // Escaped characters are all ASCII up to the backslash; runs of others go in whole.
    const auto escaping = [](char16_t c) { return c <= u'\\' && format::escapeLetter(c); };
    while (p != end) {
        const char16_t* run = p;
        while (p != end && !escaping(*p))
            ++p;
        this->text(run, p);
        if (p != end) {
            put(u'\\');
            put(*format::escapeLetter(*p++));
            ++escapes;
        }
    }
    return static_cast<std::size_t>(text.size()) + escapes;
}

// Data read back from "text" is the text and one NUL, so anything else must go as hex.
std::optional<QString> RegWriter::quotedText(const Value& value) const {
    if (value.type != regtype::Sz || value.data.size() < 2 || value.data.size() % 2 != 0)
        return std::nullopt;
    QString text = utf16le::text(value.data);
    if (text.back() != QChar(u'\0'))
        return std::nullopt;
    text.chop(1);
    for (const QChar c : text)
        if (c == QChar(u'\0') || c == QChar(u'\r') || c == QChar(u'\n'))
            return std::nullopt;
    if (!keepsText(text))
        return std::nullopt;
    return text;
}

void RegWriter::dword(const QByteArray& data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    ascii(format::DwordPrefix);
    for (int i = 3; i >= 0; --i) {
        put(static_cast<char16_t>(HexDigits[bytes[i] >> 4]));
        put(static_cast<char16_t>(HexDigits[bytes[i] & 0xF]));
    }
}

void RegWriter::hex(std::uint32_t type, const QByteArray& data, std::size_t column) {
    if (type == regtype::Binary) {
        ascii(format::HexPrefix);
        column += std::strlen(format::HexPrefix);
    } else {
        char prefix[16];
        const int size = std::snprintf(prefix, sizeof prefix, "%s%x%s", format::TypedHexPrefix,
                                       type, format::TypedHexEnd);
        ascii(prefix);
        column += static_cast<std::size_t>(size);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const auto size = static_cast<std::size_t>(data.size());
    // Written a chunk at a time straight into the buffer, which is handed on between chunks
    // (hex is ASCII, so any place is a safe one), so that a large value takes no more memory.
    for (std::size_t chunk = 0; chunk < size; chunk += HexChunkBytes) {
        const std::size_t chunkEnd = std::min(size, chunk + HexChunkBytes);
        if (encoding_ == ExportEncoding::Utf16)
            hexChunk(utf16_, bytes, chunk, chunkEnd, size, column);
        else
            hexChunk(utf8_, bytes, chunk, chunkEnd, size, column);
        if (buffered() >= FlushUnits)
            flush();
    }
}

template <typename Unit>
void RegWriter::hexChunk(std::basic_string<Unit>& buffer, const unsigned char* bytes,
                         std::size_t from, std::size_t to, std::size_t size, std::size_t& column) {
    const bool utf16 = encoding_ == ExportEncoding::Utf16;
    const std::basic_string_view<char> lineBreak = utf16 ? "\\\r\n  " : "\\\n  ";
    const std::size_t start = buffer.size();
    // Three units a byte, and a line break at most every 23 bytes.
    buffer.resize(start + (to - from) * 3 + ((to - from) / 23 + 2) * lineBreak.size());
    Unit* out = buffer.data() + start;
    for (std::size_t i = from; i < to; ++i) {
        *out++ = static_cast<Unit>(HexDigits[bytes[i] >> 4]);
        *out++ = static_cast<Unit>(HexDigits[bytes[i] & 0xF]);
        if (i + 1 == size)
            break;
        *out++ = static_cast<Unit>(',');
        column += 3;
        if (column >= WrapColumn) {
            out = std::copy(lineBreak.begin(), lineBreak.end(), out);
            column = ContinuationIndent;
        }
    }
    buffer.resize(static_cast<std::size_t>(out - buffer.data()));
}

void RegWriter::put(char16_t c) {
    if (encoding_ == ExportEncoding::Utf16)
        utf16_.push_back(c);
    else
        utf8_.push_back(static_cast<char>(c));
}

void RegWriter::ascii(const char* text) {
    for (; *text; ++text)
        put(static_cast<char16_t>(*text));
}

void RegWriter::text(const char16_t* begin, const char16_t* end) {
    if (encoding_ == ExportEncoding::Utf16) {
        utf16_.append(begin, end);
        return;
    }
    // ASCII, most of any registry, goes in as it is; the rest through Qt's encoder.
    const std::size_t start = utf8_.size();
    const auto units = static_cast<std::size_t>(end - begin);
    utf8_.resize(start + units * 3);
    char* out = utf8_.data() + start;
    const char16_t* p = begin;
    while (p != end && *p < 0x80)
        *out++ = static_cast<char>(*p++);
    if (p != end)
        out = toUtf8_.appendToBuffer(out, QStringView(p, end));
    utf8_.resize(static_cast<std::size_t>(out - utf8_.data()));
}

std::size_t RegWriter::buffered() const {
    return encoding_ == ExportEncoding::Utf16 ? utf16_.size() : utf8_.size();
}

void RegWriter::endLine() {
    if (encoding_ == ExportEncoding::Utf16)
        utf16_.push_back(u'\r');
    put(u'\n');
    if (buffered() >= FlushUnits)
        flush();
}

// Called only where the buffer ends in ASCII (a line end, or between chunks of hex), so that a
// surrogate pair is never split between two flushes.
void RegWriter::flush() {
    if (encoding_ == ExportEncoding::Utf16) {
        static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the buffer is UTF-16LE as it stands");
        if (!utf16_.empty())
            sink_.write(reinterpret_cast<const char*>(utf16_.data()), utf16_.size() * 2);
        utf16_.clear();
    } else {
        if (!utf8_.empty())
            sink_.write(utf8_.data(), utf8_.size());
        utf8_.clear();
    }
}

} // namespace quernix::regfile
