#include "app/commands/text_pattern.h"

namespace quernix {

TextPattern::TextPattern(const FindPattern& wanted)
    : matcher_(wanted.pattern, wanted.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive) {
    if (!wanted.regex)
        return;
    regex_.emplace(wanted.pattern, wanted.matchCase ? QRegularExpression::NoPatternOption
                                                    : QRegularExpression::CaseInsensitiveOption);
    if (!regex_->isValid())
        throw PatternError(QStringLiteral("not a valid regular expression: %1 at character %2")
                               .arg(regex_->errorString())
                               .arg(regex_->patternErrorOffset() + 1)
                               .toStdString());
    regex_->optimize();
}

bool TextPattern::foundIn(QStringView text) const {
    if (regex_)
        return regex_->match(text).hasMatch();
    return matcher_.indexIn(text) >= 0;
}

} // namespace quernix
