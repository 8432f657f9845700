// find's regular expressions against a brute-force matcher written apart from them, over every
// short text of a small alphabet and over texts that make a backtracking engine give up.
#include "app/commands/text_pattern.h"
#include "tests/support/test_names.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

namespace quernix {
namespace {

// A pattern of literals, '.', '|', '*', '+', '?', groups, '^' and '$', parsed into a tree.
struct Node {
    // Star, Plus and Optional hold one part, the thing repeated. A Choice holds one part for each
    // branch and a Sequence one for each step, in pattern order. A group has no kind of its own:
    // it comes back as the Choice parsed inside it.
    enum Kind { Literal, Any, Start, End, Sequence, Choice, Star, Plus, Optional } kind;
    char32_t literal = 0;
    std::vector<std::unique_ptr<Node>> parts;
};

std::unique_ptr<Node> make(Node::Kind kind, char32_t literal = 0) {
    auto node = std::make_unique<Node>();
    node->kind = kind;
    node->literal = literal;
    return node;
}

// Recursive descent over one shared position, at_: choice() calls sequence(), which calls atom(),
// which calls choice() again for a group. So '|' binds loosest and a repeat tightest: "(ba?)+x"
// becomes a sequence of Plus(b, Optional(a)) and x.
class Parser {
public:
    explicit Parser(std::u32string pattern) : text_(std::move(pattern)) {}
    std::unique_ptr<Node> parse() { return choice(); }

private:
    std::unique_ptr<Node> choice() {
        auto node = make(Node::Choice);
        node->parts.push_back(sequence());
        while (at_ < text_.size() && text_[at_] == U'|') {
            ++at_;
            node->parts.push_back(sequence());
        }
        return node;
    }
    // An empty branch gives a Sequence without parts, which matches the empty text.
    std::unique_ptr<Node> sequence() {
        auto node = make(Node::Sequence);
        // Stops in front of '|' or ')' without taking it: choice() consumes the first and atom()
        // the second.
        while (at_ < text_.size() && text_[at_] != U'|' && text_[at_] != U')') {
            auto atom = this->atom();
            // Each further sign wraps what is there so far, so "a*+" would be a Plus around a Star
            // here, while TextPattern has to refuse it as possessive.
            while (at_ < text_.size() &&
                   (text_[at_] == U'*' || text_[at_] == U'+' || text_[at_] == U'?')) {
                const char32_t c = text_[at_++];
                auto repeated = make(c == U'*'   ? Node::Star
                                     : c == U'+' ? Node::Plus
                                                 : Node::Optional);
                repeated->parts.push_back(std::move(atom));
                atom = std::move(repeated);
            }
            node->parts.push_back(std::move(atom));
        }
        return node;
    }
    // Needs at_ to be inside the text, which sequence() checks before the call. A backslash is an
    // ordinary literal here, so patterns with escapes don't belong in this parser.
    std::unique_ptr<Node> atom() {
        const char32_t c = text_[at_++];
        if (c == U'(') {
            auto inner = choice();
            // Skipped unchecked, so the pattern must close its groups.
            ++at_; // ')'
            return inner;
        }
        if (c == U'.')
            return make(Node::Any);
        if (c == U'^')
            return make(Node::Start);
        if (c == U'$')
            return make(Node::End);
        return make(Node::Literal, c);
    }

    std::u32string text_;
    std::size_t at_ = 0;
};

// Every place where `node` can end a match begun at any of `from`: all ways at once, so no
// pattern takes longer than the text's length times its size.
std::set<std::size_t> ends(const Node& node, const std::u32string& text,
                           const std::set<std::size_t>& from) {
    std::set<std::size_t> result;
    switch (node.kind) {
    case Node::Literal:
    case Node::Any:
        // A line break stops the step, so "a.b" on "a\nb" goes from position 1 after the 'a' to no
        // position at all.
        for (const std::size_t at : from)
            if (at < text.size() && text[at] != U'\n' &&
                (node.kind == Node::Any || text[at] == node.literal))
                result.insert(at + 1);
        return result;
    case Node::Start:
        // Anchors consume nothing: they keep the one position where they hold and drop the others.
        // Without a multi-line mode that is 0 here and the text's length for '$'.
        return from.contains(0) ? std::set<std::size_t>{0} : result;
    case Node::End:
        return from.contains(text.size()) ? std::set<std::size_t>{text.size()} : result;
    case Node::Sequence:
        result = from;
        // The ends of one part are the starts of the next; once the set is empty it stays empty,
        // except that no part can bring a position back.
        for (const auto& part : node.parts)
            result = ends(*part, text, result);
        return result;
    case Node::Choice:
        // Each branch starts from the same positions, and the set removes ends that two branches
        // share, so "(a|a)" costs no more than twice "a".
        for (const auto& part : node.parts)
            result.merge(ends(*part, text, from));
        return result;
    case Node::Optional:
        result = ends(*node.parts[0], text, from);
        result.insert(from.begin(), from.end());
        return result;
    case Node::Star:
    case Node::Plus: {
        // Star may run zero times, so its starts already count as ends; Plus has to reach each end
        // through its part at least once.
        std::set<std::size_t> reached = node.kind == Node::Star ? from : std::set<std::size_t>{};
        std::set<std::size_t> frontier = from;
        while (!frontier.empty()) {
            std::set<std::size_t> next;
            // Only positions not reached before go into the next round, which ends the loop even
            // if the part matches nothing, as in "(.*)*x". For "(a|aa)+" on "aaa" from 0, the
            // rounds add 1 and 2, then 3, then nothing.
            for (const std::size_t at : ends(*node.parts[0], text, frontier))
                if (reached.insert(at).second)
                    next.insert(at);
            frontier = std::move(next);
        }
        return reached;
    }
    }
    return result;
}

// UTF-32 makes a surrogate pair one unit, so a dot takes it whole. Letters are compared exactly,
// with no way to ignore case.
bool bruteForceFound(const QString& pattern, const QString& text) {
    const auto tree = Parser(pattern.toStdU32String()).parse();
    const std::u32string units = text.toStdU32String();
    std::set<std::size_t> starts;
    // Starting everywhere at once turns the match into a search. The position after the last
    // character counts too, or "^$" would not be found in the empty text.
    for (std::size_t at = 0; at <= units.size(); ++at)
        starts.insert(at);
    return !ends(*tree, units, starts).empty();
}

// Every text of up to `length` characters of `alphabet`.
QStringList allTexts(const QString& alphabet, int length) {
    // The empty text comes first, then each round extends only the longest texts so far. Three
    // letters and length 6 give 1 + 3 + 9 + 27 + 81 + 243 + 729 = 1093 texts.
    QStringList texts{QString()};
    QStringList last{QString()};
    for (int i = 0; i < length; ++i) {
        QStringList longer;
        for (const QString& text : last)
            for (const QChar c : alphabet)
                longer << text + c;
        texts += longer;
        last = std::move(longer);
    }
    return texts;
}

// Only syntax that Parser reads may stand here, since both matchers get each pattern.
const char* const comparedPatterns[] = {
    "(a+)+$", "(a|aa)+$", "(.*)*x",   "(a|a)+b$", "^a*b",    "a?b?a?$", "^(ab|a)*$", "b(a|b)*a",
    "^.$",    "x|^$",     "(a*)*b+a", "^a+$",     "(ba?)+x", "^$",      "a.b",       "(a|b|x)*",
};

class PatternOnShortTexts : public ::testing::TestWithParam<const char*> {};

TEST_P(PatternOnShortTexts, FindsWhatTheBruteForceMatcherFinds) {
    const QString pattern = QString::fromUtf8(GetParam());
    const TextPattern compiled(FindPattern{pattern, true, true});
    for (const QString& text : allTexts(QStringLiteral("abx"), 6))
        ASSERT_EQ(compiled.foundIn(text), bruteForceFound(pattern, text))
            << "\"" << text.toStdString() << "\"";
}

INSTANTIATE_TEST_SUITE_P(Cases, PatternOnShortTexts, ::testing::ValuesIn(comparedPatterns),
                         [](const auto& info) { return testing::testName(info.param); });

struct KnownAnswer {
    const char* label;
    QString pattern;
    QString text;
    bool matches;
    bool matchCase = true;
};

QString repeated(char c, int times) {
    return QString(times, QChar::fromLatin1(c));
}

// Thirty a's can be split among the rounds of "(a+)+" in 2^29 ways, which an engine that tries
// them one by one would go through before failing at the 'b'.
const KnownAnswer knownAnswers[] = {
    {"nested plus over a's then b", QStringLiteral("(a+)+$"), repeated('a', 30) + u'b', false},
    {"nested plus over a's", QStringLiteral("(a+)+$"), u'b' + repeated('a', 30), true},
    {"overlapping choice over a's then b", QStringLiteral("(a|aa)+$"), repeated('a', 30) + u'b',
     false},
    {"nested star over a list of libraries", QStringLiteral("(.*)*x"),
     QStringLiteral("winex11.drv;winemac.drv;user32;gdi32;advapi32;kernel32"), true},
    {"alike choices over a long value", QStringLiteral("(a|a)+b$"), repeated('a', 20000) + u'b',
     true},
    {"alike choices over a long value without b", QStringLiteral("(a|a)+b$"), repeated('a', 20000),
     false},
    {"one character of three UTF-8 bytes", QStringLiteral("^.$"), QStringLiteral("€"), true},
    {"one character of a surrogate pair", QStringLiteral("^.$"), QStringLiteral("😀"), true},
    {"letter case ignored beyond ASCII", QStringLiteral("ü+ß"), QStringLiteral("xÜÜß"), true,
     false},
    {"letter case kept beyond ASCII", QStringLiteral("ü+ß"), QStringLiteral("xÜÜß"), false},
    {"a class of Unicode letters", QStringLiteral("^\\pL+$"), QStringLiteral("Grüße"), true},
    {"no line break for a dot", QStringLiteral("a.b"), QStringLiteral("a\nb"), false},
    {"a line break with (?s)", QStringLiteral("(?s)a.b"), QStringLiteral("a\nb"), true},
    {"an end before a line break only with (?m)", QStringLiteral("a$"), QStringLiteral("a\nb"),
     false},
    {"an end of line with (?m)", QStringLiteral("(?m)a$"), QStringLiteral("a\nb"), true},
    {"a NUL inside the text", QStringLiteral("a\\x00b"), QStringLiteral("a") + QChar(0) + u'b',
     true},
};

class PatternKnownAnswer : public ::testing::TestWithParam<KnownAnswer> {};

TEST_P(PatternKnownAnswer, GivesIt) {
    const KnownAnswer& c = GetParam();
    EXPECT_EQ(TextPattern(FindPattern{c.pattern, true, c.matchCase}).foundIn(c.text), c.matches);
    // Parser knows neither escapes nor "(?s)" and would take their characters as literals, and it
    // can't ignore case. The size limit leaves out the rows of 20000 a's but keeps those of 30.
    if (c.text.size() < 64 && !c.pattern.contains(u'\\') && !c.pattern.contains(u'?') &&
        c.matchCase) {
        // Checks the expected answer itself, and with it the matcher that the short texts rely on.
        EXPECT_EQ(bruteForceFound(c.pattern, c.text), c.matches) << "the brute force disagrees";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PatternKnownAnswer, ::testing::ValuesIn(knownAnswers),
                         [](const auto& info) { return testing::testName(info.param.label); });

struct RefusedPattern {
    const char* label;
    const char* pattern;
    const char* named; // what the message names
};

const RefusedPattern refusedPatterns[] = {
    {"an open group", "a(b", "missing )"}, {"a back-reference", "(a)\\1", "\\1"},
    {"a look-ahead", "a(?=b)", "(?="},     {"a look-behind", "(?<!a)b", "(?<"},
    {"a possessive repeat", "a*+", "*+"},
};

class PatternRefused : public ::testing::TestWithParam<RefusedPattern> {};

TEST_P(PatternRefused, IsAnErrorNamingWhatAndWhere) {
    try {
        // The constructor alone has to throw; no text is searched.
        TextPattern(FindPattern{QString::fromUtf8(GetParam().pattern), true, false});
        ADD_FAILURE() << "no error";
    } catch (const PatternError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().named), std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PatternRefused, ::testing::ValuesIn(refusedPatterns),
                         [](const auto& info) { return testing::testName(info.param.label); });

TEST(Pattern, PlainTextIsNoRegularExpression) {
    const TextPattern plain(FindPattern{QStringLiteral("(a+)+$"), false, false});
    EXPECT_TRUE(plain.foundIn(QStringLiteral("x(A+)+$")));
    // As a regular expression the pattern would match "aaa", so this shows that its signs are
    // taken literally. The line before also shows that case is ignored and that the match may
    // start after the 'x'.
    EXPECT_FALSE(plain.foundIn(QStringLiteral("aaa")));
}

} // namespace
} // namespace quernix
