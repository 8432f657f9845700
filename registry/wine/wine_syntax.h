#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quernix {
class AsciiFinder;
}

namespace quernix::wine::detail {

// The lexical rules of Wine's registry text files, over raw bytes. Nothing here allocates
// beyond the caller's buffers, so the loader can check every line of a large file quickly.

struct Line {
    const char* begin;
    const char* end; // without the line break
};

// Steps through lines, counting them; a line ends at LF, a CR before it is dropped.
class LineCursor {
public:
    LineCursor(const char* begin, const char* end) : pos_(begin), end_(end) {}
    bool next(Line& line);
    // Where the next line starts.
    const char* position() const { return pos_; }
    // The next line starts, after blanks, with the "[" of a key line, which ends any value
    // continued on the lines before it.
    bool nextOpensKey() const;
    // How many lines have been returned.
    std::uint32_t count() const { return count_; }

private:
    const char* pos_;
    const char* end_;
    std::uint32_t count_ = 0;
};

inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline const char* skipSpace(const char* p, const char* end) {
    while (p < end && isSpace(*p))
        ++p;
    return p;
}

// Wine's loader takes key names one character longer than Windows does; value names are held
// to the same limit as Windows holds them.
constexpr std::size_t WineKeyNameLength = 256; // UTF-16 code units

// Whether the escaped text from p to end decodes to at most `units` UTF-16 code units; looks at
// no more of a longer text than it takes to tell.
bool decodesWithin(const char* p, const char* end, std::size_t units);

// Whether the line ends in a backslash (spaces after it ignored): its value continues below.
bool continues(const Line& line);

// One character of an escaped string at p (p < end), advancing p: escapes \a \b \e \f \n \r \t
// \v, \x with one to four hex digits, one to three octal digits, backslash before any other
// character; UTF-8 sequences; a byte that starts no valid sequence stands for itself.
// BadChar when a backslash ends the input.
constexpr char32_t BadChar = 0xFFFFFFFF;
char32_t decodeChar(const char*& p, const char* end);

void appendUtf16(std::u16string& out, char32_t c);

// Where the run of plain ASCII from p ends: at endChar, a backslash, a byte of a UTF-8 sequence,
// or end.
const char* plainRunEnd(const char* p, const char* end, char endChar);

// Decodes all of an escaped string; false when an escape is cut short.
bool decodeAll(const char* p, const char* end, std::u16string& out);

// Decodes an escaped string from p up to the first unescaped endChar, appending it to out
// unless that is null; returns the position after endChar, or nullptr when there is none.
const char* unescape(const char* p, const char* end, char endChar, std::u16string* out);

// Whether the names and text data of the values written from begin to end could hold `sought`
// (printable ASCII without a backslash or a quote): false only when its bytes do not hold it and
// every such text is those bytes as they stand, which is so where the bytes are ASCII, each
// backslash escapes a backslash or a quote or ends a line, and no value of a text type is
// written in hex.
bool mayHoldText(const char* begin, const char* end, const AsciiFinder& sought);

// A value line, parsed: the name, the registry type and the data as the registry stores it.
struct ParsedValue {
    bool keep = true; // false: only check the syntax
    std::u16string name;
    std::uint32_t type = 0;
    std::string data;
    std::u16string text; // scratch for string data
};

// Parses the value whose line starts (after leading space) at line.begin, reading further
// lines from more while hex data continues. False when it is malformed.
bool parseValue(const Line& line, LineCursor& more, ParsedValue& out);

} // namespace quernix::wine::detail
