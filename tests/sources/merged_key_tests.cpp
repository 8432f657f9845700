/*
 * Checks the two keys that show several registry trees as one: MergedKey stacks layers listed
 * lowest first, and OverlayKey hangs mounted keys over a base. The helper layer builds small trees
 * in memory, which are stacked and then read back through names in order, lookup by name, and
 * children by index. The same names are spelt in different case in different layers, so the
 * spelling that comes back tells which layer won.
 */
#include "registry/model/key_lookup.h"
#include "registry/model/memory_key.h"
#include "registry/sources/merged_key.h"
#include "registry/sources/overlay_key.h"
#include "tests/support/source_files.h"
#include "tests/support/utf16.h"

#include <gtest/gtest.h>

namespace quernix {
namespace {

using testing::subkeyNames;
using testing::valueNames;

Value textValue(const QString& name, const QString& text) {
    return Value{name, regtype::Sz, testing::utf16z(text)};
}

// Gives each subkey one value, "from", holding the subkey's own spelling, so a merged child
// reveals its layer.
std::shared_ptr<MemoryKey> layer(const QStringList& subkeys, const std::vector<Value>& values) {
    auto key = std::make_shared<MemoryKey>();
    for (const QString& name : subkeys)
        key->child(name)->setValue(textValue(u"from"_qs, name));
    for (const Value& value : values)
        key->setValue(value);
    return key;
}

TEST(MergedKey, SubkeysOfAllLayersInNameOrderTheUpperSpellingShown) {
    auto lower = layer({u"alpha"_qs, u"Both"_qs, u"zeta"_qs}, {});
    auto upper = layer({u"BOTH"_qs, u"middle"_qs}, {});
    MergedKey merged({lower, upper}, MergedValues::Union);
    EXPECT_EQ(subkeyNames(merged),
              (QStringList{u"alpha"_qs, u"BOTH"_qs, u"middle"_qs, u"zeta"_qs}));
    // Lookup ignores case and returns the place in the merged order: alpha 0, BOTH 1, middle 2,
    // zeta 3.
    EXPECT_EQ(merged.findSubkey(u"both"), 1u);
    EXPECT_EQ(merged.findSubkey(u"ZETA"), 3u);
    EXPECT_FALSE(merged.findSubkey(u"none"));
    // A subkey one layer holds is that layer's key itself.
    EXPECT_EQ(merged.subkey(0), lower->subkey(0));
    // Both and BOTH each hold a "from", which the union folds into one value.
    EXPECT_EQ(merged.subkey(1)->valueCount(), 1u);
}

TEST(MergedKey, UnionValuesTheUpperReplacingInPlace) {
    auto lower = layer({}, {textValue(u"a"_qs, u"lower"_qs), textValue(u"B"_qs, u"lower"_qs)});
    auto upper = layer({}, {textValue(u"b"_qs, u"upper"_qs), textValue(u"c"_qs, u"upper"_qs)});
    MergedKey merged({lower, upper}, MergedValues::Union);
    // The upper b takes over index 1 from B, spelling included; c is new and goes to the end.
    EXPECT_EQ(valueNames(merged), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
    EXPECT_EQ(merged.value(1).data, textValue({}, u"upper"_qs).data);
    EXPECT_EQ(merged.findValue(u"C"), 2u);
}

TEST(MergedKey, TopValuesOnlyTheUppermostLayers) {
    auto lower = layer({u"k"_qs}, {textValue(u"a"_qs, u"lower"_qs)});
    auto upper = layer({u"K"_qs}, {textValue(u"b"_qs, u"upper"_qs)});
    MergedKey merged({lower, upper}, MergedValues::Top);
    EXPECT_EQ(valueNames(merged), (QStringList{u"b"_qs}));
    // The Top rule passes down to children: k and K merge, and only K's value is left.
    EXPECT_EQ(merged.subkey(0)->value(0).data, textValue({}, u"K"_qs).data);
    // Null layers are dropped; a single remaining layer is returned unwrapped, and none at all
    // gives null.
    EXPECT_EQ(MergedKey::over({nullptr, lower, nullptr}, MergedValues::Top), lower);
    EXPECT_EQ(MergedKey::over({nullptr}, MergedValues::Top), nullptr);
}

TEST(OverlayKey, MountsHideBaseSubkeysOfTheirName) {
    auto base = layer({u"a"_qs, u"Classes"_qs, u"z"_qs}, {textValue(u"v"_qs, u"base"_qs)});
    auto mounted = layer({u"inside"_qs}, {});
    OverlayKey overlay(base, {{u"CLASSES"_qs, mounted}, {u"new"_qs, mounted}});
    EXPECT_EQ(subkeyNames(overlay), (QStringList{u"a"_qs, u"CLASSES"_qs, u"new"_qs, u"z"_qs}));
    EXPECT_EQ(overlay.subkey(*overlay.findSubkey(u"classes")), mounted);
    EXPECT_EQ(valueNames(overlay), (QStringList{u"v"_qs}));
}

TEST(OverlayKey, MountAtMakesTheWayAndKeepsTheBase) {
    auto base = layer({u"Software"_qs}, {});
    auto mounted = layer({u"inside"_qs}, {});
    // Software is found despite its case and keeps the base's spelling, while Classes and Deep
    // exist in neither tree and are made on the way.
    auto view = mountAt(base, u"software\\Classes\\Deep", mounted);
    EXPECT_EQ(subkeyNames(*view), (QStringList{u"Software"_qs}));
    EXPECT_EQ(findKeyPath(view, u"Software\\Classes\\Deep"), mounted);
    EXPECT_EQ(findKeyPath(view, u"Software")->valueCount(), 1u);
}

} // namespace
} // namespace quernix
