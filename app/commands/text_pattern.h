#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringMatcher>
#include <optional>
#include <stdexcept>

namespace quernix {

// What find looks for: a piece of text, or a regular expression (Perl's syntax) found anywhere in
// the text; letter case ignored unless asked.
struct FindPattern {
    QString pattern;
    bool regex = false;
    bool matchCase = false;
};

// A pattern that is no valid regular expression; the message says where.
class PatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Matches one pattern. Each thread makes its own, as the compiled forms are shared by copies.
class TextPattern {
public:
    // Throws PatternError for a regular expression that does not compile.
    explicit TextPattern(const FindPattern& wanted);
    bool foundIn(QStringView text) const;

private:
    QStringMatcher matcher_;
    std::optional<QRegularExpression> regex_;
};

} // namespace quernix
