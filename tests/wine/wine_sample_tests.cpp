/*
 * Opens the sample registry through the same openPrefix call for each test and checks what its
 * roots then hold. The fixture fills roots and warnings in SetUp, and the tests look keys up by
 * path through at() and machine(). The expected names and values are tied to the sample's files,
 * so a change to those files may need a change here.
 */
#include "registry/control/value_data.h"
#include "registry/wine/wine_prefix.h"
#include "tests/support/registry_views.h"

#include <gtest/gtest.h>
#include <set>

using namespace quernix;
using namespace quernix::testing;

namespace {

// The sample registry that ships with the program shows what the window can show.
class Sample : public ::testing::Test {
protected:
    void SetUp() override {
        // GoogleTest builds a new fixture for each test, so the sample is read afresh and warnings
        // starts out empty.
        roots = wine::openPrefix(QStringLiteral(QUERNIX_SAMPLE_DIR),
                                 [&](const QString& w) { warnings << w; });
    }
    std::shared_ptr<Key> at(Root root, const QString& path) {
        return findKeyPath(rootOf(roots, root), path);
    }
    std::shared_ptr<Key> machine(const QString& path) { return at(Root::LocalMachine, path); }

    Roots roots;
    QStringList warnings;
};

TEST_F(Sample, ReadsWithoutWarnings) {
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(Sample, HasEveryValueType) {
    auto key = machine("Software\\Quernix Sample\\Value Types");
    ASSERT_TRUE(key);
    std::set<std::uint32_t> types;
    for (std::size_t i = 0; i < key->valueCount(); ++i)
        types.insert(key->value(i).type);
    // The last two types are written as plain numbers: a type need not be one of the regtype
    // constants to be kept as it is.
    for (std::uint32_t type : {regtype::None, regtype::Sz, regtype::ExpandSz, regtype::Binary,
                               regtype::Dword, regtype::DwordBigEndian, regtype::Link,
                               regtype::MultiSz, regtype::Qword, 8u, 0xffff1003u})
        EXPECT_TRUE(types.count(type)) << type;
    EXPECT_EQ(valueAt(*key, "Binary empty")->data.size(), 0);
    EXPECT_EQ(valueAt(*key, "Binary 16 bytes")->data.size(), 16);
    EXPECT_EQ(valueAt(*key, "Binary 17 bytes")->data.size(), 17);
    EXPECT_EQ(toInt32(valueData(*valueAt(*key, "DWORD 0"))), 0);
    EXPECT_EQ(toInt32(valueData(*valueAt(*key, "DWORD 255"))), 255);
    // The same 32 bits read as a signed number: 0xFFFFFFFF gives -1.
    EXPECT_EQ(toInt32(valueData(*valueAt(*key, "DWORD 0xFFFFFFFF"))), -1);
    EXPECT_EQ(toText(valueData(*valueAt(*key, "Multiple strings"))), "first\r\nsecond\r\nthird");
}

TEST_F(Sample, UnnamedValueFirstAndNotFirstAndBesideDefaultName) {
    // The unnamed value and one literally called {default} are two separate values.
    EXPECT_EQ(valueNames(*machine("Software\\Quernix Sample\\Value Types")).mid(0, 2),
              QStringList({"", "{default}"}));
    // Here the unnamed value stays second; it is not moved to the front.
    EXPECT_EQ(valueNames(*machine("Software\\Quernix Sample")),
              QStringList({"Version", "", "InstallDir"}));
}

TEST_F(Sample, MixedCaseAndNonAsciiNames) {
    // Case is ignored in the order. Comparing plain character codes would put Beta, Epsilon and
    // GAMMA before alpha.
    EXPECT_EQ(subkeyNames(*machine("Software\\Quernix Sample\\Letters")),
              QStringList({"alpha", "Beta", "delta", "Epsilon", "GAMMA"}));
    // The literal is split before the e because \x takes all the hex digits that follow, and would
    // read \x9fe as one number.
    EXPECT_EQ(valueNames(*machine(QString::fromUtf8("Software\\Quernix Sample\\Caf\xc3\xa9"))),
              QStringList({QString::fromUtf8("Men\xc3\xbc"), QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                                                                               "e")}));
    auto japanese = machine(
        QString::fromUtf8("Software\\Quernix Sample\\\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"));
    ASSERT_TRUE(japanese);
    // The globe lies beyond U+FFFF, so it takes two UTF-16 units in the name.
    EXPECT_TRUE(valueAt(*japanese, QString::fromUtf8("\xf0\x9f\x8c\x8d Globe")));
}

TEST_F(Sample, LinksAndViews) {
    EXPECT_EQ(subkeyNames(*machine("Software\\Wow6432Node\\Quernix Sample")),
              subkeyNames(*machine("Software\\Quernix Sample")));
    EXPECT_TRUE(at(Root::ClassesRoot, ".qxs"));
    EXPECT_EQ(valueNames(*at(Root::CurrentConfig, "Software\\Fonts")), QStringList({"LogPixels"}));
    EXPECT_EQ(subkeyNames(*rootOf(roots, Root::Users)),
              QStringList({".Default", "S-1-5-21-1004336348-1177238915-682003330-1001"}));
    EXPECT_TRUE(at(Root::CurrentUser, "Software\\Quernix Sample\\Recent Files"));
    EXPECT_TRUE(at(Root::Users, ".Default\\Control Panel\\Desktop"));
}

} // namespace
