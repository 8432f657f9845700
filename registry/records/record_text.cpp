#include "registry/records/record_text.h"

#include <algorithm>
#include <cstdio>

namespace quernix::records {
namespace {

void appendEscapedUnit(std::string& out, char16_t unit) {
    // Six characters and the terminating NUL need seven bytes.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(unit));
    out += escape;
}

// The lead byte tells the length and each further byte carries six bits: U+20AC becomes e2 82 ac.
void appendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// Walks the text by code points, copying runs of the characters `plain` lets through as they
// are (most names are plain ASCII); `lone` gets half of a surrogate pair.
template <typename Plain, typename Whole, typename Lone>
void forEachCodePoint(std::string& out, QStringView text, Plain plain, Whole whole, Lone lone) {
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        const char16_t* run = p;
        while (p < end && plain(*p))
            ++p;
        if (p > run) {
            const std::size_t at = out.size();
            out.resize(at + std::size_t(p - run));
            std::copy(run, p, out.begin() + std::ptrdiff_t(at));
        }
        if (p == end)
            return;
        const char16_t unit = *p++;
        if (unit >= 0xd800 && unit <= 0xdbff && p < end && *p >= 0xdc00 && *p <= 0xdfff) {
            whole(char32_t(0x10000 + ((unit - 0xd800) << 10) + (*p++ - 0xdc00)));
            continue;
        }
        if (unit >= 0xd800 && unit <= 0xdfff)
            lone(unit);
        else
            whole(char32_t(unit));
    }
}

bool isAscii(char16_t c) {
    return c < 0x80;
}

} // namespace

void appendJsonString(std::string& out, QStringView text) {
    out += '"';
    forEachCodePoint(
        out, text, [](char16_t c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; },
        [&](char32_t c) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20)
                    appendEscapedUnit(out, char16_t(c));
                else
                    appendCodePoint(out, c);
            }
        },
        [&](char16_t unit) { appendEscapedUnit(out, unit); });
    out += '"';
}

void appendUtf8(std::string& out, QStringView text) {
    forEachCodePoint(
        out, text, isAscii, [&](char32_t c) { appendCodePoint(out, c); },
        [&](char16_t unit) { appendEscapedUnit(out, unit); });
}

void appendCsvField(std::string& out, QStringView text) {
    bool quoted = false;
    for (const QChar c : text)
        if (c == u',' || c == u'"' || c == u'\n' || c == u'\r')
            quoted = true;
    if (!quoted) {
        appendUtf8(out, text);
        return;
    }
    out += '"';
    // Lies past the opening quote, which must not be doubled.
    const std::size_t start = out.size();
    appendUtf8(out, text);
    // insert() puts the second quote at i and i++ moves to the original, which the loop's own step
    // then passes; otherwise the same quote would be doubled forever.
    for (std::size_t i = start; i < out.size(); ++i)
        if (out[i] == '"')
            out.insert(i++, 1, '"');
    out += '"';
}

void appendBase64(std::string& out, const QByteArray& bytes) {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    // With room for the rest of a record's line, which would otherwise grow a line holding a
    // large value by doubling it.
    constexpr std::size_t RestOfLine = 256;
    out.reserve(out.size() + (size + 2) / 3 * 4 + RestOfLine);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t group = std::uint32_t(data[i]) << 16 | data[i + 1] << 8 | data[i + 2];
        out += Alphabet[group >> 18];
        out += Alphabet[(group >> 12) & 63];
        out += Alphabet[(group >> 6) & 63];
        out += Alphabet[group & 63];
    }
    if (i < size) {
        const bool two = i + 1 < size;
        const std::uint32_t group = std::uint32_t(data[i]) << 16 | (two ? data[i + 1] << 8 : 0);
        out += Alphabet[group >> 18];
        out += Alphabet[(group >> 12) & 63];
        out += two ? Alphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
}

} // namespace quernix::records
