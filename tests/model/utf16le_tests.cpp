/*
 * Pins two lookups on small tables: stored UTF-16 bytes to text and back, and the spelling of a
 * root key to its Root. Decoding is checked both for the whole data and for the part before the
 * first NUL. Encoding is checked byte for byte and then by decoding its own result.
 */
#include "registry/model/utf16le.h"
#include "registry/names/root_keys.h"

#include <gtest/gtest.h>

namespace quernix {
namespace {

struct StoredText {
    const char* label;
    QByteArray bytes;
    QString text;
    // What stands before the first NUL, or the whole text where there is none.
    QString upToNul;
};

class Utf16Decoding : public ::testing::TestWithParam<StoredText> {};

// The low byte comes first whatever the host's order: "é" is E9 00, "€" AC 20.
TEST_P(Utf16Decoding, ReadsLowByteFirst) {
    const StoredText& stored = GetParam();
    EXPECT_EQ(utf16le::text(stored.bytes), stored.text);
    EXPECT_EQ(utf16le::textUpToNul(stored.bytes), stored.upToNul);
}

// Sizes are passed explicitly because the literals hold NUL bytes. A last byte without a partner
// is dropped, so 41 00 42 gives "A". Only a unit with both bytes zero ends the text: 00 41 is
// U+4100, not a NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16Decoding,
    ::testing::Values(StoredText{"empty", QByteArray(), QString(), QString()},
                      StoredText{"ended_by_nul", QByteArray("A\0\xe9\0\0\0", 6),
                                 QString::fromUtf16(u"Aé\0", 3), u"Aé"_qs},
                      StoredText{"no_nul", QByteArray("\xac\x20", 2), u"€"_qs, u"€"_qs},
                      StoredText{"odd_trailing_byte", QByteArray("A\0B", 3), u"A"_qs, u"A"_qs},
                      StoredText{"slack_after_nul", QByteArray("A\0\0\0B\0", 6),
                                 QString::fromUtf16(u"A\0B", 3), u"A"_qs},
                      StoredText{"high_byte_zero_only", QByteArray("\0A\0\0", 4),
                                 QString(QChar(0x4100)) + QChar(0), QString(QChar(0x4100))}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Utf16Encoding, WritesLowByteFirstAndEndsWithOneNul) {
    EXPECT_EQ(utf16le::bytesWithNul(u"A€"), QByteArray("A\0\xac\x20\0\0", 6));
    EXPECT_EQ(utf16le::bytesWithNul(QStringView()), QByteArray("\0\0", 2));
    // U+1F600 takes two units, so this also shows that a surrogate pair passes through whole.
    EXPECT_EQ(utf16le::textUpToNul(utf16le::bytesWithNul(u"dé\U0001F600")), u"dé\U0001F600"_qs);
}

struct RootSpelling {
    const char* spelling;
    std::optional<Root> root;
};

class RootLookup : public ::testing::TestWithParam<RootSpelling> {};

TEST_P(RootLookup, TakesFullAndShortNamesInAnyCase) {
    EXPECT_EQ(rootNamed(QString::fromUtf8(GetParam().spelling)), GetParam().root);
}

// A name must match in full: neither "HKLM2", which is longer than a known name, nor "HKEY_LOCAL",
// which is cut short, finds a root.
INSTANTIATE_TEST_SUITE_P(
    Cases, RootLookup,
    ::testing::Values(RootSpelling{"HKEY_LOCAL_MACHINE", Root::LocalMachine},
                      RootSpelling{"hkey_local_machine", Root::LocalMachine},
                      RootSpelling{"HkLm", Root::LocalMachine},
                      RootSpelling{"HKCR", Root::ClassesRoot}, RootSpelling{"HKU", Root::Users},
                      RootSpelling{"hkcc", Root::CurrentConfig},
                      RootSpelling{"HKEY_DYN_DATA", Root::DynData},
                      RootSpelling{"HKLM2", std::nullopt}, RootSpelling{"HKEY_LOCAL", std::nullopt},
                      RootSpelling{"", std::nullopt}, RootSpelling{"HKPD", std::nullopt}));

} // namespace
} // namespace quernix
