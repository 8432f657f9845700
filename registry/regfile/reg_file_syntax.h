#pragma once

#include "registry/regfile/reg_file_format.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <string>
#include <type_traits>

// The pieces of an export's text that both the reader and the decoding of a value need. Char is
// char16_t for UTF-16LE text and char for 8-bit text; every scan stops at `end`.
namespace quernix::regfile::detail {

template <class Char> int hexDigit(Char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

template <class Char> bool isBlank(Char c) {
    return c == ' ' || c == '\t';
}

// The line from p on starts, after blanks, with the "[" of a key line.
template <class Char> bool opensKey(const Char* p, const Char* end) {
    while (p != end && isBlank(*p))
        ++p;
    return p != end && *p == '[';
}

template <class Char> struct HexScan {
    bool ok = false;
    // Where the list ends: its line's end, after any continuation lines.
    const Char* end = nullptr;
    // Continuation lines it took in.
    std::size_t extraLines = 0;
};

// A hex list "01,02,\" ... : bytes of one or two hex digits separated by commas, a backslash at
// a line's end continuing the list on the next line after its leading blanks, unless that line
// is a key line, which ends the list unfinished. Appends the bytes to `out` when given.
template <class Char> HexScan<Char> scanHex(const Char* p, const Char* end, QByteArray* out) {
    HexScan<Char> scan;
    int digits = 0;
    int byte = 0;
    while (p != end) {
        const Char c = *p;
        if (const int d = hexDigit(c); d >= 0) {
            if (digits == 2)
                return scan;
            byte = byte * 16 + d;
            ++digits;
            ++p;
        } else if (c == ',') {
            if (digits == 0)
                return scan;
            if (out)
                out->append(static_cast<char>(byte));
            digits = 0;
            byte = 0;
            ++p;
        } else if (isBlank(c)) {
            ++p;
        } else if (c == '\\') {
            ++p;
            while (p != end && isBlank(*p))
                ++p;
            if (p != end && *p == '\r')
                ++p;
            if (p == end)
                break;
            if (*p != '\n' || opensKey(p + 1, end))
                return scan;
            ++p;
            ++scan.extraLines;
            while (p != end && isBlank(*p))
                ++p;
        } else if (c == '\r' || c == '\n') {
            break;
        } else {
            return scan;
        }
    }
    if (digits > 0 && out)
        out->append(static_cast<char>(byte));
    scan.ok = true;
    scan.end = p;
    return scan;
}

// The text between quotes with its escapes taken as the characters they stand for; any other
// backslash stays as it is, as regedit keeps it.
template <class Char> std::basic_string<Char> unescape(const Char* p, const Char* end) {
    std::basic_string<Char> text;
    text.reserve(static_cast<std::size_t>(end - p));
    while (p != end) {
        if (*p == '\\' && end - p >= 2) {
            const auto letter =
                static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(p[1]));
            if (const auto character = format::escapedCharacter(letter)) {
                text.push_back(static_cast<Char>(*character));
                p += 2;
                continue;
            }
        }
        text.push_back(*p++);
    }
    return text;
}

// 8-bit text as UTF-8 when it is valid UTF-8, else as single-byte text (ISO-8859-1), as older
// exports hold it.
QString decode8Bit(const char* p, std::size_t size);

} // namespace quernix::regfile::detail
