// What every Key promises, checked over every implementation: a source gets these tests by adding
// one row that builds the same small tree its way.
#include "registry/hive/hive_file.h"
#include "registry/model/key_lookup.h"
#include "registry/model/memory_key.h"
#include "registry/regfile/reg_file.h"
#include "registry/sources/deferred_key.h"
#include "registry/sources/merged_key.h"
#include "registry/sources/overlay_key.h"
#include "registry/wine/wine_reader.h"
#include "tests/support/hive_writer.h"
#include "tests/support/registry_views.h"
#include "tests/support/security_writer.h"
#include "tests/support/test_names.h"
#include "tests/support/utf16.h"

#include <functional>
#include <gtest/gtest.h>

namespace quernix {
namespace {

using testing::subkeyNames;
using testing::utf16z;
using testing::valueNames;

// The tree every row builds: four subkeys made out of name order, three values set out of name
// order, each value a string holding its place. Names compare as upper case, so "_x" comes after
// the letters (a comparison in lower case would put it first).
const QStringList SubkeysAsMade = {u"beta"_qs, u"_x"_qs, u"Alpha"_qs, u"gamma"_qs};
// In upper case the letters end at 'Z' (0x5A) and '_' is 0x5F, so "_x" is last; 'a' is 0x61, which
// is why lower case would put it first.
const QStringList SubkeysInOrder = {u"Alpha"_qs, u"beta"_qs, u"gamma"_qs, u"_x"_qs};
// A name's position here is also its data: zeta holds "0", Alpha "1" and mid "2". The tests rely
// on both, so reordering this list changes what every builder stores.
const QStringList ValuesInOrder = {u"zeta"_qs, u"Alpha"_qs, u"mid"_qs};

Value stringValue(const QString& name, const QString& text) {
    return Value{name, regtype::Sz, utf16z(text)};
}

// The data is the name's index in ValuesInOrder, not in the list passed in, so a layer with only
// some of the values still stores what the whole tree would: Alpha is "1" even where it is the
// first value set. A name that ValuesInOrder lacks would be stored as "-1".
std::shared_ptr<MemoryKey> memoryTree(const QStringList& subkeys, const QStringList& values) {
    auto key = std::make_shared<MemoryKey>();
    for (const QString& name : subkeys)
        key->child(name);
    for (const QString& name : values)
        key->setValue(stringValue(name, QString::number(ValuesInOrder.indexOf(name))));
    return key;
}

std::shared_ptr<Key> memoryKey() {
    return memoryTree(SubkeysAsMade, ValuesInOrder);
}

// Goes through bytes: the tree is written as a hive by the test writer and read back, so the tests
// see the reader's key. The root of the hive is itself the key under test, with no path to look
// up.
std::shared_ptr<Key> hiveKey() {
    testing::TreeKey root{u"T"_qs, {}, {}};
    for (const QString& name : SubkeysAsMade)
        root.subkeys.push_back({name, {}, {}});
    for (const QString& name : ValuesInOrder)
        root.values.push_back(stringValue(name, QString::number(ValuesInOrder.indexOf(name))));
    return hive::readBytes(testing::writeHive(root).bytes, u"T.DAT"_qs, {}).root;
}

// The section lines of a text file: a parent key holding the values, then each subkey.
QString textTree(const QString& parent, const QString& valueFormat) {
    QString text = u"[%1]\n"_qs.arg(parent);
    // The first arg fills %1 with the name and the second fills the %2 left over, giving a line
    // such as "zeta"="0". This holds because no name here contains a percent sign followed by a
    // digit.
    for (const QString& name : ValuesInOrder)
        text += valueFormat.arg(name).arg(ValuesInOrder.indexOf(name));
    for (const QString& name : SubkeysAsMade)
        text += u"\n[%1\\%2]\n"_qs.arg(parent, name);
    return text;
}

// The section path starts with the root's full name, so the key is found in two steps: the local
// machine root out of all the roots read, then T below it.
std::shared_ptr<Key> regFileKey() {
    const QString text = u"Windows Registry Editor Version 5.00\n\n"_qs +
                         textTree(u"HKEY_LOCAL_MACHINE\\T"_qs, u"\"%1\"=\"%2\"\n"_qs);
    Roots roots = regfile::readBytes(text.toUtf8(), u"t.reg"_qs, {});
    return findKeyPath(rootOf(roots, Root::LocalMachine), u"T");
}

// Section paths in this format have their backslashes doubled, so each one textTree writes is
// doubled afterwards: [T\beta] becomes [T\\beta]. The value lines have no backslash and stay as
// they are.
std::shared_ptr<Key> wineKey() {
    const QString text =
        u"WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n"_qs +
        textTree(u"T"_qs, u"\"%1\"=\"%2\"\n"_qs).replace(u"\\"_qs, u"\\\\"_qs);
    return findKeyPath(wine::readBytes(text.toUtf8(), u"system.reg"_qs, {}).root, u"T");
}

// Two layers that hold the tree between them, a subkey in both.
std::shared_ptr<Key> mergedKey() {
    // The lowest layer comes first and the uppermost last. Both hold the subkey spelled
    // differently, and the tests expect it once, as "Alpha", the uppermost spelling. Only the
    // lower layer has zeta, so its values must come before those the upper layer adds for the
    // order zeta, Alpha, mid to come out.
    return std::make_shared<MergedKey>(
        std::vector<std::shared_ptr<Key>>{
            memoryTree({u"beta"_qs, u"alpha"_qs}, {u"zeta"_qs}),
            memoryTree({u"gamma"_qs, u"_x"_qs, u"Alpha"_qs}, {u"Alpha"_qs, u"mid"_qs})},
        MergedValues::Union);
}

// A subkey mounted over a key holding the rest.
std::shared_ptr<Key> overlayKey() {
    // The base has no Alpha of its own, so the mount must be sorted in among the base's subkeys,
    // here ahead of beta. The values all come from the base.
    return std::make_shared<OverlayKey>(
        memoryTree({u"_x"_qs, u"gamma"_qs, u"beta"_qs}, ValuesInOrder),
        std::vector{OverlayKey::Mount{u"Alpha"_qs, std::make_shared<MemoryKey>()}});
}

// Passes the function memoryKey itself, not a key made by calling it.
std::shared_ptr<Key> deferredKey() {
    return std::make_shared<DeferredKey>(memoryKey);
}

// One row of the contract: the name ends up in the test's name, and make must build a new, equal
// tree on each call, because one test calls it a second time for a twin to compare with.
struct Implementation {
    const char* name;
    std::function<std::shared_ptr<Key>()> make;
};

class KeyContract : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override {
        key_ = GetParam().make();
        // A builder that looks its key up by path may come back with null. A fatal failure in
        // SetUp keeps the test body from running, so the tests can use key_ without checking it.
        ASSERT_TRUE(key_);
    }
    std::shared_ptr<Key> key_;
};

TEST_P(KeyContract, ListsSubkeysInNameOrder) {
    EXPECT_EQ(subkeyNames(*key_), SubkeysInOrder);
    // A name in the list is not enough: every index below the count must also open a key.
    for (std::size_t i = 0; i < key_->subkeyCount(); ++i)
        EXPECT_TRUE(key_->subkey(i)) << i;
}

TEST_P(KeyContract, FindsSubkeysWithoutRegardToCase) {
    for (const QString& asked : {u"ALPHA"_qs, u"alpha"_qs, u"Beta"_qs, u"GAMMA"_qs}) {
        const auto index = key_->findSubkey(asked);
        ASSERT_TRUE(index) << asked.toStdString();
        // The index is checked by reading the name back, ignoring case, so the test doesn't depend
        // on where the subkey stands.
        EXPECT_EQ(key_->subkeyName(*index).compare(asked, Qt::CaseInsensitive), 0);
    }
}

TEST_P(KeyContract, ListsValuesInTheirOrder) {
    // A merged key names a value as its uppermost layer spells it.
    EXPECT_EQ(valueNames(*key_).join(u'|').toUpper(), ValuesInOrder.join(u'|').toUpper());
    for (std::size_t i = 0; i < key_->valueCount(); ++i) {
        const Value value = key_->value(i);
        EXPECT_EQ(value.type, regtype::Sz);
        // The data at index i must be the text of i, which ties each name to its own data: a
        // source that sorted its values by name would have Alpha at 0, holding "1", and fail.
        EXPECT_EQ(value.data, utf16z(QString::number(i))) << i;
    }
}

TEST_P(KeyContract, FindsValuesWithoutRegardToCase) {
    EXPECT_EQ(key_->findValue(u"ZETA"), std::optional<std::size_t>(0));
    EXPECT_EQ(key_->findValue(u"alpha"), std::optional<std::size_t>(1));
    EXPECT_EQ(key_->findValue(u"Mid"), std::optional<std::size_t>(2));
}

// Near misses, the empty name, and a name that the other list holds.
TEST_P(KeyContract, MissingNamesAreNotFound) {
    // "alph" is one letter short of a real name and "alphaa" one too long, so a comparison that
    // stops at the shorter length is caught either way.
    for (const QStringView subkey : {u"delta", u"alph", u"alphaa", u"", u"zeta"})
        EXPECT_FALSE(key_->findSubkey(subkey)) << subkey.toString().toStdString();
    for (const QStringView value : {u"delta", u"alph", u"alphaa", u"", u"beta"})
        EXPECT_FALSE(key_->findValue(value)) << value.toString().toStdString();
}

// Collects names and data in index order, so two keys compare equal only if the order agrees too.
// Types are not compared.
std::vector<std::pair<QString, QByteArray>> valuesOf(Key& key) {
    std::vector<std::pair<QString, QByteArray>> values;
    for (std::size_t i = 0; i < key.valueCount(); ++i)
        values.emplace_back(key.valueName(i), key.value(i).data);
    return values;
}

// A shortcut a source may take, never one that hides a difference.
TEST_P(KeyContract, SameStoredValuesOnlyForTheSameValues) {
    const auto twin = GetParam().make();
    // An answer of false is accepted for equal trees, since a source may be unable to tell. An
    // answer of true is held to the actual values.
    if (key_->sameStoredValues(*twin)) {
        EXPECT_EQ(valuesOf(*key_), valuesOf(*twin));
    }
    // These two must be told apart: a key whose one value equals this key's first but which lacks
    // the other two, and this key's own first subkey, which has no values.
    EXPECT_FALSE(key_->sameStoredValues(*memoryTree({}, {u"zeta"_qs})));
    EXPECT_FALSE(key_->sameStoredValues(*key_->subkey(0)));
}

// Stricter than the contract: each call reads the text anew, and here the answer must be true and
// not merely allowed to be.
TEST(WineKey, TheSameLinesInTwoFilesAreTheSameStoredValues) {
    EXPECT_TRUE(wineKey()->sameStoredValues(*wineKey()));
}

// What the sources that store facts about a key give for the same key, and those that store
// none, each wrapper passing on what it wraps.
constexpr std::uint64_t StoredTime = 0x01d2c3b4a5968778;

std::shared_ptr<Key> hiveKeyWithFacts() {
    testing::WriteOptions options;
    options.stored[QString()] = {StoredTime, u"Hive class"_qs,
                                 testing::descriptorBytes(0, u"S-1-5-32-544"_qs, u"S-1-5-18"_qs,
                                                          {{{0, 2, 0xf003f, u"S-1-5-18"_qs}}})};
    return hive::readBytes(testing::writeHive({u"T"_qs, {}, {}}, options).bytes, u"T.DAT"_qs, {})
        .root;
}

// The time line is StoredTime in hex without its leading zero, and it is the time expected, not
// the number after the section name. The class is quoted with escaped quotes inside, so it must
// read as Wine "class".
std::shared_ptr<Key> wineKeyWithFacts() {
    const QByteArray text = "WINE REGISTRY Version 2\n\n[T] 1700000000\n#time=1d2c3b4a5968778\n"
                            "#class=\"Wine \\\"class\\\"\"\n\"v\"=\"x\"\n";
    return findKeyPath(wine::readBytes(text, u"system.reg"_qs, {}).root, u"T");
}

// An empty optional means the key must report that it has no such fact, which differs from a zero:
// a hive key written without facts is expected to give a time of 0, a Wine key without them no
// time at all.
struct FactsCase {
    const char* name;
    std::function<std::shared_ptr<Key>()> make;
    std::optional<std::uint64_t> lastWritten;
    std::optional<QString> className;
    std::optional<QString> sddl;
    QString storedIn;
};

class StoredFacts : public ::testing::TestWithParam<FactsCase> {};

TEST_P(StoredFacts, GivesWhatTheSourceStores) {
    const FactsCase& expected = GetParam();
    const auto key = expected.make();
    EXPECT_EQ(key->lastWritten(), expected.lastWritten);
    EXPECT_EQ(key->className(), expected.className);
    const auto security = key->security();
    EXPECT_EQ(security ? std::optional(security->sddl) : std::nullopt, expected.sddl);
    // Owner and group can be fixed here because every row that expects a descriptor gets it from
    // hiveKeyWithFacts.
    if (security) {
        EXPECT_EQ(security->owner, u"S-1-5-32-544"_qs);
        EXPECT_EQ(security->group, u"S-1-5-18"_qs);
    }
    EXPECT_EQ(key->storedIn(), expected.storedIn);
}

// The descriptor written by hiveKeyWithFacts, as SDDL: S-1-5-32-544 is BA, S-1-5-18 is SY, the
// entry's flag 2 is CI and its mask 0xf003f is KA.
const QString HiveSddl = u"O:BAG:SYD:(A;CI;KA;;;SY)"_qs;

INSTANTIATE_TEST_SUITE_P(
    EveryKey, StoredFacts,
    ::testing::Values(
        FactsCase{"memory", memoryKey, {}, {}, {}, {}},
        FactsCase{"regfile", regFileKey, {}, {}, {}, u"t.reg"_qs},
        FactsCase{"hive", hiveKeyWithFacts, StoredTime, u"Hive class"_qs, HiveSddl, u"T.DAT"_qs},
        FactsCase{"hive_without", hiveKey, 0, {}, {}, u"T.DAT"_qs},
        FactsCase{"wine", wineKeyWithFacts, StoredTime, u"Wine \"class\""_qs, {}, u"system.reg"_qs},
        FactsCase{"wine_without", wineKey, {}, {}, {}, u"system.reg"_qs},
        FactsCase{"merged_over_memory",
                  [] {
                      // The memory layer is uppermost but stores no facts, so those of the hive
                      // below must show through.
                      return std::make_shared<MergedKey>(
                          std::vector<std::shared_ptr<Key>>{hiveKeyWithFacts(), memoryKey()},
                          MergedValues::Union);
                  },
                  StoredTime, u"Hive class"_qs, HiveSddl, u"T.DAT"_qs},
        FactsCase{"merged_uppermost",
                  [] {
                      // Both layers store facts and the Wine key is uppermost. No descriptor is
                      // expected although the hive has one: the facts come from one layer and are
                      // not pieced together from several.
                      return std::make_shared<MergedKey>(
                          std::vector<std::shared_ptr<Key>>{hiveKeyWithFacts(), wineKeyWithFacts()},
                          MergedValues::Union);
                  },
                  StoredTime,
                  u"Wine \"class\""_qs,
                  {},
                  u"system.reg"_qs},
        FactsCase{"overlay",
                  [] {
                      return std::make_shared<OverlayKey>(hiveKeyWithFacts(),
                                                          std::vector<OverlayKey::Mount>{});
                  },
                  StoredTime, u"Hive class"_qs, HiveSddl, u"T.DAT"_qs},
        FactsCase{"deferred",
                  [] { return std::make_shared<DeferredKey>(wineKeyWithFacts); },
                  StoredTime,
                  u"Wine \"class\""_qs,
                  {},
                  u"system.reg"_qs}),
    [](const auto& info) { return testing::testName(info.param.name); });

// A link shows its target's keys; they are stored at the target, not where the link shows them.
TEST(WineKey, KnowsWhenALinkLedToIt) {
    // Link has no subkeys written under it, so Below can only be listed there by following the
    // link. Target has no section line of its own and exists through the path of Below.
    const QByteArray text =
        "WINE REGISTRY Version 2\n\n[Target\\\\Below] 1\n[Link] 1\n#link\n"
        "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,45,00,47,00,49,00,53,00,54,00,52,00,59,00,5c,00,"
        "4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,54,00,61,00,72,00,67,00,65,00,74,00\n";
    const auto root = wine::readBytes(text, u"system.reg"_qs, {}).root;
    const auto link = findKeyPath(root, u"Link");
    ASSERT_TRUE(link);
    EXPECT_EQ(subkeyNames(*link), QStringList{u"Below"_qs});
    EXPECT_TRUE(link->reachedThroughLink());
    EXPECT_TRUE(link->subkey(0)->reachedThroughLink());
    EXPECT_FALSE(findKeyPath(root, u"Target")->reachedThroughLink());
    // Below is the same stored key as the one seen through Link above, but the mark follows the
    // path taken to it, so reached directly it must be unmarked.
    EXPECT_FALSE(findKeyPath(root, u"Target\\Below")->reachedThroughLink());
}

// Each row here runs through every KeyContract test.
INSTANTIATE_TEST_SUITE_P(
    EveryKey, KeyContract,
    ::testing::Values(Implementation{"memory", memoryKey}, Implementation{"hive", hiveKey},
                      Implementation{"regfile", regFileKey}, Implementation{"wine", wineKey},
                      Implementation{"merged", mergedKey}, Implementation{"overlay", overlayKey},
                      Implementation{"deferred", deferredKey}),
    [](const auto& info) { return testing::testName(info.param.name); });

} // namespace
} // namespace quernix
