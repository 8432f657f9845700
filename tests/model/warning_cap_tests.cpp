// One file's warnings: the first hundred given, the rest counted in one closing line; a default
// sink takes any number of warnings and drops them.
#include "registry/model/warnings.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace quernix {
namespace {

struct CapCase {
    std::size_t warnings;
    std::size_t given; // the warnings passed on, the closing line not counted
    QString closing;   // the last line given
};

class WarningCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(WarningCapTest, GivesTheFirstAndCountsTheRest) {
    QStringList lines;
    WarningCap cap([&](const QString& line) { lines << line; });
    for (std::size_t i = 0; i < GetParam().warnings; ++i)
        cap.report([&] { return QStringLiteral("w%1").arg(i); });
    cap.reportUnreported(QStringLiteral("f.reg"), QStringLiteral("malformed lines"));
    const bool closed = GetParam().warnings > MaxWarningsPerFile;
    ASSERT_EQ(std::size_t(lines.size()), GetParam().given + (closed ? 1 : 0));
    EXPECT_EQ(lines.value(lines.size() - 1), GetParam().closing);
    EXPECT_EQ(cap.unreported(), GetParam().warnings - GetParam().given);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, WarningCapTest,
    ::testing::Values(
        CapCase{0, 0, QString()}, CapCase{1, 1, QStringLiteral("w0")},
        CapCase{100, 100, QStringLiteral("w99")},
        CapCase{101, 100, QStringLiteral("f.reg: 1 more malformed lines, not reported")},
        CapCase{5000, 100, QStringLiteral("f.reg: 4900 more malformed lines, not reported")}));

TEST(WarningSink, ADefaultSinkDropsWarnings) {
    const WarningSink sink;
    sink(QStringLiteral("dropped"));
    WarningCap cap{WarningSink()};
    for (int i = 0; i < 200; ++i)
        cap.report([] { return QStringLiteral("dropped"); });
    cap.reportUnreported(QStringLiteral("f"), QStringLiteral("lines"));
    EXPECT_EQ(cap.unreported(), 100u);
}

} // namespace
} // namespace quernix
