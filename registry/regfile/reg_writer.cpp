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

constexpr char HexDigits[] = "0123456789abcdef";

} // namespace

RegWriter::RegWriter(OutputSink& sink, ExportEncoding encoding) : sink_(sink), encoding_(encoding) {
    buffer_.reserve(FlushUnits + 4096);
}

bool RegWriter::canNameKey(QStringView name) {
    if (name.isEmpty())
        return false;
    for (const QChar c : name)
        if (c == u'\\' || c == u'\r' || c == u'\n')
            return false;
    return true;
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
        buffer_.push_back(u'\xFEFF');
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
    buffer_.push_back(u'[');
    if (marker)
        buffer_.push_back(marker);
    buffer_.append(reinterpret_cast<const char16_t*>(path.utf16()),
                   static_cast<std::size_t>(path.size()));
    buffer_.push_back(u']');
    endLine();
    inSection_ = true;
}

void RegWriter::value(const Value& value) {
    const std::size_t column = valueName(value.name);
    if (const std::optional<QString> text = quotedText(value)) {
        buffer_.push_back(u'"');
        escaped(*text);
        buffer_.push_back(u'"');
    } else if (value.type == regtype::Dword && value.data.size() == 4) {
        dword(value.data);
    } else {
        hex(value.type, value.data, column);
    }
    endLine();
}

void RegWriter::removedValue(QStringView name) {
    valueName(name);
    buffer_.push_back(u'-');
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
    buffer_.push_back(u'"');
    const std::size_t columns = escaped(name);
    ascii("\"=");
    return columns + 3;
}

std::size_t RegWriter::escaped(QStringView text) {
    const std::size_t before = buffer_.size();
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    // Escaped characters are all ASCII up to the backslash; runs of others go in whole.
    const auto escapes = [](char16_t c) { return c <= u'\\' && format::escapeLetter(c); };
    while (p != end) {
        const char16_t* run = p;
        while (p != end && !escapes(*p))
            ++p;
        buffer_.append(run, static_cast<std::size_t>(p - run));
        if (p != end) {
            buffer_.push_back(u'\\');
            buffer_.push_back(*format::escapeLetter(*p++));
        }
    }
    return buffer_.size() - before;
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
        buffer_.push_back(static_cast<char16_t>(HexDigits[bytes[i] >> 4]));
        buffer_.push_back(static_cast<char16_t>(HexDigits[bytes[i] & 0xF]));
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
    const std::u16string_view lineBreak = encoding_ == ExportEncoding::Utf16
                                              ? std::u16string_view(u"\\\r\n  ")
                                              : std::u16string_view(u"\\\n  ");
    // Written a chunk at a time straight into the buffer, which is handed on between chunks
    // (hex is ASCII, so any place is a safe one), so that a large value takes no more memory.
    constexpr std::size_t ChunkBytes = 64 * 1024;
    for (std::size_t chunk = 0; chunk < size; chunk += ChunkBytes) {
        const std::size_t chunkEnd = std::min(size, chunk + ChunkBytes);
        const std::size_t start = buffer_.size();
        // Three units a byte, and a line break at most every 23 bytes.
        buffer_.resize(start + (chunkEnd - chunk) * 3 +
                       ((chunkEnd - chunk) / 23 + 2) * lineBreak.size());
        char16_t* out = buffer_.data() + start;
        for (std::size_t i = chunk; i < chunkEnd; ++i) {
            *out++ = static_cast<char16_t>(HexDigits[bytes[i] >> 4]);
            *out++ = static_cast<char16_t>(HexDigits[bytes[i] & 0xF]);
            if (i + 1 == size)
                break;
            *out++ = u',';
            column += 3;
            if (column >= WrapColumn) {
                out = std::copy(lineBreak.begin(), lineBreak.end(), out);
                column = ContinuationIndent;
            }
        }
        buffer_.resize(static_cast<std::size_t>(out - buffer_.data()));
        if (buffer_.size() >= FlushUnits)
            flush();
    }
}

void RegWriter::ascii(const char* text) {
    for (; *text; ++text)
        buffer_.push_back(static_cast<char16_t>(*text));
}

void RegWriter::endLine() {
    if (encoding_ == ExportEncoding::Utf16)
        buffer_.push_back(u'\r');
    buffer_.push_back(u'\n');
    if (buffer_.size() >= FlushUnits)
        flush();
}

// Called only where the buffer ends in ASCII (a line end, or between chunks of hex), so that a
// surrogate pair is never split between two flushes.
void RegWriter::flush() {
    if (buffer_.empty())
        return;
    if (encoding_ == ExportEncoding::Utf16) {
        static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the buffer is UTF-16LE as it stands");
        sink_.write(reinterpret_cast<const char*>(buffer_.data()), buffer_.size() * 2);
    } else {
        encoded_ = QStringView(buffer_.data(), static_cast<qsizetype>(buffer_.size())).toUtf8();
        sink_.write(encoded_.constData(), static_cast<std::size_t>(encoded_.size()));
    }
    buffer_.clear();
}

} // namespace quernix::regfile
