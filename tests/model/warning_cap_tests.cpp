// One file's warnings: the first hundred given, the rest counted in one line, at the end of a file
// read whole or at once for a file browsed piece by piece; notes and warnings kept apart; names
// kept as they are in every shape of message.
#include "registry/model/tree_walk.h"
#include "registry/model/warnings.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace quernix {
namespace {

using Tally = WarningCap::Tally;

struct CapCase {
    std::size_t warnings;
    Tally tally;
    std::size_t given; // the warnings passed on, the line about the rest not counted
    QString last;      // the last line given
};

class WarningCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(WarningCapTest, GivesTheFirstAndCountsTheRest) {
    const CapCase& c = GetParam();
    QStringList lines;
    WarningCap cap([&](const QString& line) { lines << line; }, QStringLiteral("f.reg"),
                   QStringLiteral("malformed lines"), c.tally);
    for (std::size_t i = 0; i < c.warnings; ++i)
        cap.report([&] { return QStringLiteral("w%1").arg(i); });
    const bool capped = c.warnings > MaxWarningsPerFile;
    // Told at once means told before the file ends.
    EXPECT_EQ(std::size_t(lines.size()), c.given + (capped && c.tally == Tally::AtOnce ? 1 : 0));
    cap.reportUnreported();
    ASSERT_EQ(std::size_t(lines.size()), c.given + (capped ? 1 : 0));
    EXPECT_EQ(lines.value(lines.size() - 1), c.last);
    EXPECT_EQ(cap.unreported(), c.warnings - c.given);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, WarningCapTest,
    ::testing::Values(CapCase{0, Tally::AtEnd, 0, QString()},
                      CapCase{1, Tally::AtEnd, 1, QStringLiteral("w0")},
                      CapCase{100, Tally::AtEnd, 100, QStringLiteral("w99")},
                      CapCase{101, Tally::AtEnd, 100,
                              QStringLiteral("f.reg: 1 more malformed lines, not reported")},
                      CapCase{5000, Tally::AtEnd, 100,
                              QStringLiteral("f.reg: 4900 more malformed lines, not reported")},
                      CapCase{100, Tally::AtOnce, 100, QStringLiteral("w99")},
                      CapCase{101, Tally::AtOnce, 100,
                              QStringLiteral("f.reg: more malformed lines, not reported")},
                      CapCase{5000, Tally::AtOnce, 100,
                              QStringLiteral("f.reg: more malformed lines, not reported")}));

struct ShapeCase {
    const char* label;
    QString made;
    QString expected;
};

class WarningShape : public ::testing::TestWithParam<ShapeCase> {};

// File and key names are the user's or the file's: a %1 or %2 in them is text, never a place
// for the numbers that follow.
TEST_P(WarningShape, KeepsNamesAsTheyAre) {
    EXPECT_EQ(GetParam().made, GetParam().expected);
}

QString cappedLine(const QString& file) {
    QStringList lines;
    WarningCap cap([&](const QString& line) { lines << line; }, file,
                   QStringLiteral("malformed lines"));
    for (std::size_t i = 0; i <= MaxWarningsPerFile; ++i)
        cap.report([] { return QString(); });
    cap.reportUnreported();
    return lines.value(lines.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(
    PercentNames, WarningShape,
    ::testing::Values(
        ShapeCase{"line", lineWarning(QStringLiteral("a%2b%1.reg"), 4, QStringLiteral("r%3")),
                  QStringLiteral("a%2b%1.reg:4: r%3")},
        ShapeCase{"offset", offsetWarning(QStringLiteral("h%1%2"), 0x1020, QStringLiteral("r%1")),
                  QStringLiteral("h%1%2:0x1020: r%1")},
        ShapeCase{"count", cappedLine(QStringLiteral("f%2.reg")),
                  QStringLiteral("f%2.reg: 1 more malformed lines, not reported")},
        ShapeCase{"depth", depthLimitWarning(QStringLiteral("HKEY_CURRENT_USER\\%2%1")),
                  QStringLiteral("HKEY_CURRENT_USER\\%2%1: deeper than a registry's 512 "
                                 "levels; what lies below is left out")}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(WarningSink, KeepsNotesApartWhereAskedAndWithTheWarningsElse) {
    QStringList warnings;
    QStringList notes;
    const WarningSink apart([&](const QString& w) { warnings << w; },
                            [&](const QString& n) { notes << n; });
    apart(QStringLiteral("w"));
    apart.note(QStringLiteral("n"));
    EXPECT_EQ(warnings, QStringList{QStringLiteral("w")});
    EXPECT_EQ(notes, QStringList{QStringLiteral("n")});

    QStringList both;
    const WarningSink together([&](const QString& line) { both << line; });
    together(QStringLiteral("w"));
    together.note(QStringLiteral("n"));
    EXPECT_EQ(both, (QStringList{QStringLiteral("w"), QStringLiteral("n")}));
}

} // namespace
} // namespace quernix
