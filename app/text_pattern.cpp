/*
 * Tests texts against one pattern, as a plain substring or a regular expression; the constructor
 * settles which by filling regex_ or leaving it empty.
 */
#include "app/text_pattern.h"

namespace quernix {

TextPattern::TextPattern(const PatternSpec& spec)
    : matcher_(spec.pattern, spec.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive) {
    if (!spec.regex)
        return;
    regex_.emplace(spec.pattern, spec.matchCase ? QRegularExpression::NoPatternOption
                                                : QRegularExpression::CaseInsensitiveOption);
    // The offset counts from 0 and the message from 1, so an error at offset 0 is told as
    // character 1.
    if (!regex_->isValid())
        throw PatternError(QStringLiteral("not a valid regular expression: %1 at character %2")
                               .arg(regex_->errorString())
                               .arg(regex_->patternErrorOffset() + 1)
                               .toStdString());
    // Compiles the expression now, before the first text is tested.
    regex_->optimize();
}

bool TextPattern::foundIn(QStringView text) const {
    if (regex_)
        return regex_->match(text).hasMatch();
    return matcher_.indexIn(text) >= 0;
}

} // namespace quernix
