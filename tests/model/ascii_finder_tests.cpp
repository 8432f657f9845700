/*
 * Runs a table of searches, each row giving a text, the bytes to search, whether case matters and
 * whether the text must be found. The finder is built from the text and the case rule alone, then
 * given the bytes as a begin and an end pointer.
 */
#include "registry/model/ascii_finder.h"

#include <gtest/gtest.h>
#include <string>

namespace quernix {
namespace {

struct FinderCase {
    const char* text;
    // A std::string and not a C string, since one row has a zero byte inside: it is built with its
    // length of 7, so the search must go on past the zero to find "a b".
    std::string bytes;
    bool matchCase;
    bool found;
};

class AsciiFinderTest : public ::testing::TestWithParam<FinderCase> {};

TEST_P(AsciiFinderTest, FindsTheTextWhereverItIs) {
    const FinderCase& c = GetParam();
    const AsciiFinder finder(c.text, c.matchCase);
    EXPECT_EQ(finder.foundIn(c.bytes.data(), c.bytes.data() + c.bytes.size()), c.found)
        << c.text << " in " << c.bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsciiFinderTest,
    ::testing::Values(
        FinderCase{"abc", "abc", false, true}, FinderCase{"abc", "xxabc", false, true},
        FinderCase{"abc", "abcxx", false, true}, FinderCase{"abc", "ab", false, false},
        // A partial match that a wrong shift would step over.
        FinderCase{"aab", "aaab", false, true}, FinderCase{"abab", "abaabab", false, true},
        FinderCase{"ABC", "xaBcx", false, true}, FinderCase{"ABC", "xaBcx", true, false},
        FinderCase{"aBc", "xaBcx", true, true}, FinderCase{"x", "abc", false, false},
        FinderCase{"C", "abc", false, true},
        // Only ASCII letters fold: these bytes are not "Z" or "z".
        FinderCase{"z", "\xda\xfa[", false, false}, FinderCase{"@[", "`{", false, false},
        FinderCase{"a b", std::string("a\0b a b", 7), false, true},
        FinderCase{"nowhere", "", false, false}));

} // namespace
} // namespace quernix
