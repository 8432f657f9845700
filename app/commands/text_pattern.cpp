#include "app/commands/text_pattern.h"

#include <algorithm>
#include <re2/re2.h>

namespace quernix {
namespace {

re2::RE2::Options regexOptions(bool matchCase) {
    re2::RE2::Options options;
    options.set_case_sensitive(matchCase);
    // A refused pattern is told as a PatternError; RE2's own log would say it twice.
    options.set_log_errors(false);
    // Only whether it matches is asked, never what a group took.
    options.set_never_capture(true);
    return options;
}

} // namespace

TextPattern::TextPattern(const FindPattern& wanted)
    : matcher_(wanted.pattern, wanted.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive),
      toUtf8_(QStringConverter::Utf8, QStringConverter::Flag::Stateless) {
    if (!wanted.regex) {
        // Letter case ignored, no character beyond ASCII folds to a hex digit.
        mayBeFoundInHex_ = std::all_of(wanted.pattern.begin(), wanted.pattern.end(), [](QChar c) {
            return c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                   (c >= u'A' && c <= u'F');
        });
        const bool plain = !wanted.pattern.isEmpty() &&
                           std::all_of(wanted.pattern.begin(), wanted.pattern.end(), [](QChar c) {
                               return c >= u' ' && c <= u'~' && c != u'\\' && c != u'"';
                           });
        if (plain)
            ascii_.emplace(wanted.pattern.toLatin1().toStdString(), wanted.matchCase);
        return;
    }
    const QByteArray pattern = wanted.pattern.toUtf8();
    auto regex = std::make_unique<const re2::RE2>(
        re2::StringPiece(pattern.constData(), static_cast<std::size_t>(pattern.size())),
        regexOptions(wanted.matchCase));
    if (!regex->ok())
        // RE2's message names the part it refuses, such as "invalid escape sequence: \\1".
        throw PatternError("not a regular expression RE2 takes (it has no back-references or "
                           "look-arounds): " +
                           regex->error());
    regex_ = std::move(regex);
}

TextPattern::~TextPattern() = default;

bool TextPattern::foundIn(QStringView text) const {
    if (!regex_)
        return matcher_.indexIn(text) >= 0;
    utf8_.resize(static_cast<std::size_t>(toUtf8_.requiredSpace(text.size())));
    char* const end = toUtf8_.appendToBuffer(utf8_.data(), text);
    // RE2 searches without backtracking: when its fast matcher runs out of memory it goes on with
    // a slower one that needs none, so a search always ends with the true answer.
    return re2::RE2::PartialMatch(
        re2::StringPiece(utf8_.data(), static_cast<std::size_t>(end - utf8_.data())), *regex_);
}

} // namespace quernix
