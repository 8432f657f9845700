// FILETIMEs as text and back: exact to the 100 ns, and no date for a time that cannot be one.
#include "registry/records/filetime.h"
#include "tests/support/test_names.h"

#include <gtest/gtest.h>

namespace quernix::records {
namespace {

struct TimeCase {
    const char* name;
    std::uint64_t filetime;
    const char* text; // nullptr: no date
};

class FiletimeText : public ::testing::TestWithParam<TimeCase> {};

// Where no date is expected, unixSeconds must refuse the time as well, so the two functions agree
// on which times are plausible.
TEST_P(FiletimeText, IsExactOrNone) {
    const auto text = filetimeText(GetParam().filetime);
    if (!GetParam().text) {
        // The streamed text is evaluated only when the check fails, which is when text holds a
        // value.
        EXPECT_FALSE(text) << text->toStdString();
        EXPECT_FALSE(unixSeconds(GetParam().filetime));
        return;
    }
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toStdString(), GetParam().text);
    // Back to the same units: nothing is rounded.
    EXPECT_EQ(parseUtcTime(*text), GetParam().filetime);
}

// The cases sit on both sides of each limit. One day is 86400 s of 10,000,000 units, 864000000000,
// so that is the first time given a date and one unit less has none. At the other end, the last
// unit of 9999 has a date and the next one has none.
INSTANTIATE_TEST_SUITE_P(
    Times, FiletimeText,
    ::testing::Values(TimeCase{"zero", 0, nullptr},
                      TimeCase{"last_unit_of_the_first_day", 863999999999, nullptr},
                      TimeCase{"first_plausible", 864000000000, "1601-01-02T00:00:00.0000000Z"},
                      TimeCase{"unix_epoch", 116444736000000000, "1970-01-01T00:00:00.0000000Z"},
                      TimeCase{"hive_key", 129782982453388850, "2012-04-07T18:50:45.3388850Z"},
                      TimeCase{"leap_day", 133536384000000001, "2024-02-29T00:00:00.0000001Z"},
                      TimeCase{"end_of_a_century_that_is_no_leap_year", 47966687999999999,
                               "1752-12-31T23:59:59.9999999Z"},
                      TimeCase{"last_of_9999", 2650467743999999999, "9999-12-31T23:59:59.9999999Z"},
                      TimeCase{"year_10000", 2650467744000000000, nullptr},
                      TimeCase{"largest", 0xffffffffffffffff, nullptr}),
    [](const auto& info) { return testing::testName(info.param.name); });

TEST(UnixSeconds, CountsFrom1970AndBefore) {
    EXPECT_EQ(unixSeconds(116444736000000000), 0);
    // The time lies 1333824645.3388850 s after 1970; the fraction is dropped.
    EXPECT_EQ(unixSeconds(129782982453388850), 1333824645);
    // One day after the start of 1601 is 86400 - 11644473600 = -11644387200.
    EXPECT_EQ(unixSeconds(864000000000), -11644387200);
}

struct ParseCase {
    const char* text;
    std::optional<std::uint64_t> filetime;
};

class UtcTimeText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UtcTimeText, ReadsOnlyDatesThatExist) {
    EXPECT_EQ(parseUtcTime(QString::fromLatin1(GetParam().text)), GetParam().filetime)
        << GetParam().text;
}

// A date alone means midnight, and the seconds and the final Z may be left out. A fraction has at
// most seven digits, one per 100 ns step: ".5" adds 5000000 units, while eight digits are refused
// rather than rounded. Offsets, hour 24, single-digit months and dates before 1601 give no time.
INSTANTIATE_TEST_SUITE_P(
    Texts, UtcTimeText,
    ::testing::Values(ParseCase{"2024-03-01", 133537248000000000},
                      ParseCase{"2024-03-01T12:00:00Z", 133537680000000000},
                      ParseCase{"2024-03-01T12:00Z", 133537680000000000},
                      ParseCase{"2024-03-01T12:00:00", 133537680000000000},
                      ParseCase{"2024-03-01T12:00:00.5Z", 133537680005000000},
                      ParseCase{"2012-04-07T18:50:45.3388850Z", 129782982453388850},
                      ParseCase{"2023-02-29", std::nullopt}, ParseCase{"2024-13-01", std::nullopt},
                      ParseCase{"2024-3-1", std::nullopt},
                      ParseCase{"2024-03-01T24:00", std::nullopt},
                      ParseCase{"2024-03-01T12:00:00+02:00", std::nullopt},
                      ParseCase{"2024-03-01T12:00:00.12345678Z", std::nullopt},
                      ParseCase{"2024-03-01T12", std::nullopt},
                      ParseCase{"yesterday", std::nullopt}, ParseCase{"", std::nullopt},
                      ParseCase{"1600-12-31", std::nullopt}));

} // namespace
} // namespace quernix::records
