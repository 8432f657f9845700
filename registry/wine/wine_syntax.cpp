/*
 * Turns the raw bytes of Wine's registry text into lines, characters and parsed values. parseValue
 * drives the value path: parseValueLines takes the name and any quoted data through unescape and
 * hands numeric data to parseDword or parseHex. Hex data may run on, so parseHex pulls more lines
 * from the caller's LineCursor and moves `current` along with them. Results go into the caller's
 * ParsedValue, whose buffers are refilled for the next value. mayHoldText stands apart: it lets a
 * search skip parsing where the bytes already rule a text out.
 */
#include "registry/wine/wine_syntax.h"

#include "registry/model/ascii_finder.h"
#include "registry/model/key.h"
#include "registry/names/limits.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

namespace quernix::wine::detail {
namespace {

// Built at compile time, with -1 for any byte that is no digit, so that one lookup both tests and
// converts.
constexpr std::array<std::int8_t, 256> HexDigits = [] {
    std::array<std::int8_t, 256> digits{};
    digits.fill(-1);
    for (int i = 0; i < 10; ++i)
        digits['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        digits['a' + i] = static_cast<std::int8_t>(10 + i);
        digits['A' + i] = static_cast<std::int8_t>(10 + i);
    }
    return digits;
}();

// The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative index.
int hexDigit(char c) {
    return HexDigits[static_cast<unsigned char>(c)];
}

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

// A UTF-8 sequence starting at p, or BadChar when the bytes are not a valid one.
char32_t decodeUtf8(const char*& p, const char* end) {
    // p moves only once the whole sequence is accepted, so plainChar can still take the first byte
    // alone after a failure.
    const auto lead = static_cast<unsigned char>(*p);
    int length = 0;
    char32_t c = 0;
    char32_t least = 0;
    // Bytes 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms,
    // and those above 0xF4 would pass 0x10FFFF, so none of them is a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return BadChar;
    }
    if (end - p < length)
        return BadChar;
    for (int i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(p[i]);
        if ((byte & 0xC0) != 0x80)
            return BadChar;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | (byte & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past the last code point (F4
    // 90 80 80 gives 0x110000) and UTF-16 surrogates.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return BadChar;
    p += length;
    return c;
}

// Needs p < end, and moves p by at least one byte, which the decoding loops rely on to finish. A
// byte that starts no valid sequence becomes the character of the same number: a lone E9 gives
// U+00E9.
char32_t plainChar(const char*& p, const char* end) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x80) {
        const char32_t c = decodeUtf8(p, end);
        if (c != BadChar)
            return c;
    }
    ++p;
    return byte;
}

// Writes the low byte of each unit first and adds a two-byte zero terminator, even for empty text:
// "Ab" becomes 41 00 62 00 00 00.
void appendUtf16Le(std::string& out, const std::u16string& text) {
    const std::size_t old = out.size();
    out.resize(old + text.size() * 2 + 2);
    char* d = out.data() + old;
    for (const char16_t unit : text) {
        *d++ = static_cast<char>(unit & 0xFF);
        *d++ = static_cast<char>(unit >> 8);
    }
    d[0] = d[1] = 0;
}

bool startsWith(const char* p, const char* end, std::string_view prefix) {
    return static_cast<std::size_t>(end - p) >= prefix.size() &&
           std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

bool onlySpaceLeft(const char* p, const char* end) {
    return skipSpace(p, end) == end;
}

// Comma-separated hex bytes, over as many lines as the data continues; out may be null when
// only the syntax matters.
bool parseHex(const char* p, Line& current, LineCursor& more, std::string* out) {
    const char* end = current.end;
    for (;;) {
        std::size_t kept = 0;
        char* d = nullptr;
        if (out) {
            kept = out->size();
            // Every byte but the last takes at least two characters, a digit and a second digit or
            // separator, so half the length plus one is room enough: "a,b" has 3 characters and
            // gets 3 / 2 + 1 = 2 bytes.
            out->resize(kept + static_cast<std::size_t>(end - p) / 2 + 1);
            d = out->data() + kept;
        }
        // Most data is "xx," over and over.
        while (end - p >= 3 && p[2] == ',' && hexDigit(p[0]) >= 0 && hexDigit(p[1]) >= 0) {
            if (d)
                *d++ = static_cast<char>(hexDigit(p[0]) * 16 + hexDigit(p[1]));
            p += 3;
        }
        // Takes what the fast loop leaves: one-digit bytes, blanks around commas, and a last byte
        // with no comma after it.
        while (p < end && hexDigit(*p) >= 0) {
            unsigned byte = static_cast<unsigned>(hexDigit(*p++));
            if (p < end && hexDigit(*p) >= 0)
                byte = byte * 16 + static_cast<unsigned>(hexDigit(*p++));
            if (d)
                *d++ = static_cast<char>(byte);
            p = skipSpace(p, end);
            if (p < end && *p == ',')
                p = skipSpace(p + 1, end);
        }
        // Cuts the spare room off again; d started at `kept`, so the bytes of earlier lines stay.
        if (out)
            out->resize(static_cast<std::size_t>(d - out->data()));
        p = skipSpace(p, end);
        // Empty data and a trailing comma both end here as well formed.
        if (p == end)
            return true;
        if (*p != '\\' || !onlySpaceLeft(p + 1, end))
            return false;
        // The backslash promised another line, so the end of the input or a key line makes the
        // value malformed. The key line is looked for before next() so that it stays unread for
        // the caller.
        if (more.nextOpensKey() || !more.next(current))
            return false;
        p = skipSpace(current.begin, current.end);
        end = current.end;
    }
}

bool parseDword(const char* p, const char* end, std::string& out) {
    std::uint32_t value = 0;
    int digits = 0;
    // Runs over all the digits, however many; the value may wrap, but the count then fails the
    // check below.
    for (; p < end && hexDigit(*p) >= 0; ++p, ++digits)
        value = value * 16 + static_cast<std::uint32_t>(hexDigit(*p));
    if (digits == 0 || digits > 8 || !onlySpaceLeft(p, end))
        return false;
    // Lowest byte first, as the registry stores it: dword:0000000a gives 0a 00 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return true;
}

// "hex(N):" with N of one to eight hex digits; p is after "hex(".
const char* parseHexType(const char* p, const char* end, std::uint32_t& type) {
    type = 0;
    int digits = 0;
    for (; p < end && hexDigit(*p) >= 0; ++p, ++digits)
        type = type * 16 + static_cast<std::uint32_t>(hexDigit(*p));
    if (digits == 0 || digits > 8 || !startsWith(p, end, "):"))
        return nullptr;
    // Steps over "):" to where the data starts.
    return p + 2;
}

// The plain cast is right only for bytes below 0x80, which is what the runs found by plainRunEnd
// hold; a higher one could be sign-extended.
void appendAscii(std::u16string& out, const char* begin, const char* end) {
    if (begin == end)
        return;
    const std::size_t old = out.size();
    out.resize(old + static_cast<std::size_t>(end - begin));
    char16_t* d = out.data() + old;
    for (const char* q = begin; q < end; ++q)
        *d++ = static_cast<char16_t>(*q);
}

} // namespace

// Most text is plain runs, so they are looked through eight bytes at a time.
const char* plainRunEnd(const char* p, const char* end, char endChar) {
    constexpr std::uint64_t Ones = 0x0101010101010101;
    constexpr std::uint64_t Highs = 0x8080808080808080;
    // With endChar in all eight bytes, one XOR turns each match into a zero byte for `zeros` to
    // find.
    const std::uint64_t ends = Ones * static_cast<unsigned char>(endChar);
    constexpr std::uint64_t Backslashes = Ones * '\\';
    // The high bit of each zero byte, and maybe of bytes above one: the lowest is exact.
    const auto zeros = [](std::uint64_t x) { return (x - Ones) & ~x & Highs; };
    static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
    for (; end - p >= 8; p += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, p, 8);
        const std::uint64_t stops =
            (bytes & Highs) | zeros(bytes ^ ends) | zeros(bytes ^ Backslashes);
        // The lowest marked bit gives the first stop: if that is the third byte, bit 23 is set and
        // 23 >> 3 is 2.
        if (stops)
            return p + (std::countr_zero(stops) >> 3);
    }
    // The last seven bytes or fewer go one at a time, since an eight-byte load would read past
    // end.
    while (p < end && *p != endChar && *p != '\\' && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    return p;
}

bool LineCursor::next(Line& line) {
    if (pos_ >= end_)
        return false;
    const void* newline = std::memchr(pos_, '\n', static_cast<std::size_t>(end_ - pos_));
    const char* lineEnd = newline ? static_cast<const char*>(newline) : end_;
    line.begin = pos_;
    // The first test keeps an empty line from looking at the byte before it.
    line.end = (lineEnd > pos_ && lineEnd[-1] == '\r') ? lineEnd - 1 : lineEnd;
    // A last line without a line break is still returned, while a line break at the very end does
    // not add an empty line.
    pos_ = newline ? lineEnd + 1 : end_;
    ++count_;
    return true;
}

bool LineCursor::nextOpensKey() const {
    const char* p = pos_;
    // Blanks only, not isSpace, which would also step over the line break and look at a later
    // line.
    while (p < end_ && (*p == ' ' || *p == '\t'))
        ++p;
    return p < end_ && *p == '[';
}

bool continues(const Line& line) {
    const char* p = line.end;
    while (p > line.begin && isSpace(p[-1]))
        --p;
    return p > line.begin && p[-1] == '\\';
}

char32_t decodeChar(const char*& p, const char* end) {
    if (*p != '\\')
        return plainChar(p, end);
    // p is left at end here, so a caller that loops while p < end stops after BadChar.
    if (++p == end)
        return BadChar;
    const char c = *p;
    switch (c) {
    case 'a':
        ++p;
        return 0x07;
    case 'b':
        ++p;
        return 0x08;
    case 'e':
        ++p;
        return 0x1B;
    case 'f':
        ++p;
        return 0x0C;
    case 'n':
        ++p;
        return 0x0A;
    case 'r':
        ++p;
        return 0x0D;
    case 't':
        ++p;
        return 0x09;
    case 'v':
        ++p;
        return 0x0B;
    case 'x': {
        ++p;
        // With no hex digit after it, \x is just the letter x.
        if (p == end || hexDigit(*p) < 0)
            return U'x';
        // Takes as many digits as it can, up to four: \x41g is 0x41 and then g, but \x41b is the
        // one character 0x41B. A surrogate half is returned as it is, so two such escapes in a row
        // form a pair in the UTF-16 output.
        char32_t value = 0;
        for (int i = 0; i < 4 && p < end && hexDigit(*p) >= 0; ++i)
            value = value * 16 + static_cast<char32_t>(hexDigit(*p++));
        return value;
    }
    default:
        break;
    }
    if (isOctal(c)) {
        // Three digits reach at most \777, which is 0x1FF; \101 is 65, the letter A.
        char32_t value = 0;
        for (int i = 0; i < 3 && p < end && isOctal(*p); ++i)
            value = value * 8 + static_cast<char32_t>(*p++ - '0');
        return value;
    }
    // p is now past the backslash, so an escaped quote or backslash comes out as itself, and so
    // does a whole UTF-8 sequence.
    return plainChar(p, end);
}

bool decodesWithin(const char* p, const char* end, std::size_t units) {
    // No character is written in less than a byte.
    if (static_cast<std::size_t>(end - p) <= units)
        return true;
    std::size_t count = 0;
    while (p < end) {
        const char32_t c = decodeChar(p, end);
        // BadChar is itself above 0xFFFF, so it has to be ruled out before a character is counted
        // as a surrogate pair.
        count += (c != BadChar && c > 0xFFFF) ? 2 : 1;
        if (count > units)
            return false;
    }
    return true;
}

// Splits a character above 0xFFFF into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
// upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
void appendUtf16(std::u16string& out, char32_t c) {
    if (c > 0xFFFF) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

bool decodeAll(const char* p, const char* end, std::u16string& out) {
    while (p < end) {
        const char* run = p;
        // There is no closing character here, so the backslash, a stop in any case, is passed for
        // it.
        p = plainRunEnd(p, end, '\\');
        appendAscii(out, run, p);
        if (p == end)
            return true;
        const char32_t c = decodeChar(p, end);
        if (c == BadChar)
            return false;
        appendUtf16(out, c);
    }
    return true;
}

const char* unescape(const char* p, const char* end, char endChar, std::u16string* out) {
    while (p < end) {
        // Most text is plain ASCII: take it a run at a time.
        const char* run = p;
        p = plainRunEnd(p, end, endChar);
        if (out)
            appendAscii(*out, run, p);
        if (p == end)
            return nullptr;
        // An escaped endChar does not get here, as decodeChar takes it together with its
        // backslash. Callers find the end of the text one before the returned position.
        if (*p == endChar)
            return p + 1;
        const char32_t c = decodeChar(p, end);
        if (c == BadChar)
            return nullptr;
        if (out)
            appendUtf16(*out, c);
    }
    return nullptr;
}

namespace {

// The name and quoted data must close on the first line; only hex data moves `current` on. After a
// failure `out` may hold part of the value.
bool parseValueLines(const Line& line, Line& current, LineCursor& more, ParsedValue& out) {
    out.name.clear();
    out.data.clear();
    const char* p = line.begin;
    const char* end = line.end;
    // Relies on a line that is not empty and starts with "@" or a quote: any other first character
    // would be skipped as if it were the quote. "@" leaves the name empty.
    if (*p == '@') {
        ++p;
    } else {
        // A line too short to hold a name past the limit is decoded as it is read; a longer
        // name only once it is known to fit.
        const char* name = p + 1;
        // Measures the whole rest of the line, an upper bound on the name that costs no decoding.
        const bool fits = static_cast<std::size_t>(end - name) <= MaxValueNameLength;
        p = unescape(name, end, '"', out.keep && fits ? &out.name : nullptr);
        if (!p || !decodesWithin(name, p - 1, MaxValueNameLength))
            return false;
        if (out.keep && !fits)
            decodeAll(name, p - 1, out.name);
    }
    p = skipSpace(p, end);
    if (p == end || *p != '=')
        return false;
    p = skipSpace(p + 1, end);

    // Zero stands for "no quoted form matched", and the numeric forms are then tried.
    std::uint32_t stringType = 0;
    if (startsWith(p, end, "\""))
        stringType = regtype::Sz, p += 1;
    else if (startsWith(p, end, "str:\""))
        stringType = regtype::Sz, p += 5;
    else if (startsWith(p, end, "str(2):\""))
        stringType = regtype::ExpandSz, p += 8;
    else if (startsWith(p, end, "str(7):\""))
        stringType = regtype::MultiSz, p += 8;
    if (stringType != 0) {
        out.type = stringType;
        out.text.clear();
        if (!unescape(p, end, '"', out.keep ? &out.text : nullptr))
            return false;
        if (out.keep)
            appendUtf16Le(out.data, out.text);
        return true;
    }
    if (startsWith(p, end, "dword:")) {
        // The four bytes are written even when keep is false; the next parse clears them.
        out.type = regtype::Dword;
        return parseDword(p + 6, end, out.data);
    }
    if (startsWith(p, end, "hex:")) {
        out.type = regtype::Binary;
        return parseHex(p + 4, current, more, out.keep ? &out.data : nullptr);
    }
    if (startsWith(p, end, "hex(")) {
        p = parseHexType(p + 4, end, out.type);
        return p && parseHex(p, current, more, out.keep ? &out.data : nullptr);
    }
    return false;
}

} // namespace

bool mayHoldText(const char* begin, const char* end, const AsciiFinder& sought) {
    constexpr std::uint64_t Highs = 0x8080808080808080;
    const char* p = begin;
    // Gathers the high bits of all the bytes, so one test after the loops tells whether every byte
    // was ASCII.
    std::uint64_t high = 0;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        high |= word;
    }
    for (; p < end; ++p)
        high |= static_cast<unsigned char>(*p);
    // A UTF-8 sequence can decode to a character that folds to an ASCII letter.
    if (high & Highs)
        return true;
    // Stepping by two keeps the second backslash of a pair from being read as the start of an
    // escape: two backslashes and an n are a backslash and an n, not a line feed.
    for (p = begin; (p = static_cast<const char*>(std::memchr(p, '\\', std::size_t(end - p))));
         p += 2) {
        if (end - p < 2)
            return true;
        if (p[1] != '\\' && p[1] != '"' && p[1] != '\n' && p[1] != '\r')
            return true;
    }
    for (p = begin; (p = static_cast<const char*>(std::memchr(p, '(', std::size_t(end - p))));
         ++p) {
        std::uint32_t type = 0;
        // Text written in hex does not show as its own bytes: "A" would stand there as 41,00. The
        // distance check keeps the comparison from reading before begin.
        if (p - begin >= 3 && std::memcmp(p - 3, "hex", 3) == 0 && parseHexType(p + 1, end, type) &&
            holdsText(type))
            return true;
    }
    // Now a plain byte search decides. A hit may lie outside any name or text, so true still means
    // only "maybe".
    return sought.foundIn(begin, end);
}

bool parseValue(const Line& line, LineCursor& more, ParsedValue& out) {
    // Follows the last line taken, so that after a failure inside hex data the loop below goes on
    // from there and leaves the cursor at the next value or key.
    Line current = line;
    if (parseValueLines(line, current, more, out))
        return true;
    // The lines a broken value meant to continue on belong to it.
    while (continues(current) && !more.nextOpensKey() && more.next(current)) {
    }
    return false;
}

} // namespace quernix::wine::detail
