#pragma once

#include "registry/model/ascii_finder.h"

#include <QString>
#include <QStringEncoder>
#include <QStringMatcher>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace re2 {
class RE2;
}

namespace quernix {

// What find looks for: a piece of text, or a regular expression found anywhere in the text;
// letter case ignored unless asked. Regular expressions take RE2's syntax, which matches in time
// linear in the text whatever the pattern, and so refuses back-references and look-arounds.
struct FindPattern {
    QString pattern;
    bool regex = false;
    bool matchCase = false;
};

// A pattern that is no regular expression RE2 takes; the message says what and where.
class PatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Matches one pattern. Each thread makes its own: matching uses a buffer of its own.
class TextPattern {
public:
    // Throws PatternError for a regular expression that RE2 refuses.
    explicit TextPattern(const FindPattern& wanted);
    ~TextPattern();
    bool foundIn(QStringView text) const;
    // False when the pattern holds a character other than a hex digit or a space, so that text
    // made of those alone (a DWORD's forms, bytes in hex) cannot hold it and need not be made.
    bool mayBeFoundInHex() const { return mayBeFoundInHex_; }
    // The pattern as raw bytes to look for, when it is plain text of printable ASCII other than
    // a backslash or a quote; else null.
    const AsciiFinder* asciiFinder() const { return ascii_ ? &*ascii_ : nullptr; }

private:
    QStringMatcher matcher_;
    std::unique_ptr<const re2::RE2> regex_;
    bool mayBeFoundInHex_ = true;
    std::optional<AsciiFinder> ascii_;
    // The text in UTF-8, the only Unicode form RE2 reads.
    mutable QStringEncoder toUtf8_;
    mutable std::string utf8_;
};

} // namespace quernix
