/*
 * Checks that MemoryKey ignores letter case when it finds, replaces or removes subkeys and values,
 * and that a later mount or setValue of a name takes the earlier one's place.
 */
#include "registry/model/memory_key.h"

#include <gtest/gtest.h>

using namespace quernix;

namespace {

TEST(MemoryKey, NamesDifferingOnlyInCaseAreOneKey) {
    MemoryKey key;
    auto inner = key.child("Inner");
    EXPECT_EQ(key.child("INNER"), inner);
    EXPECT_EQ(key.child("inner"), inner);
    EXPECT_EQ(key.subkeyCount(), 1u);
    EXPECT_TRUE(key.removeSubkey(u"inner"));
    EXPECT_EQ(key.subkeyCount(), 0u);
}

TEST(MemoryKey, MountReplacesUnderTheMountedName) {
    MemoryKey key;
    key.child("System")->setValue({"old", regtype::Sz, {}});
    auto hive = std::make_shared<MemoryKey>();
    key.mount("SYSTEM", hive);
    ASSERT_EQ(key.subkeyCount(), 1u);
    EXPECT_EQ(key.subkeyName(0), "SYSTEM");
    EXPECT_EQ(key.subkey(0), hive);
    EXPECT_EQ(key.child("system"), hive);
}

TEST(MemoryKey, SetValueReplacesInPlaceIgnoringCase) {
    MemoryKey key;
    key.setValue({"One", regtype::Sz, "1"});
    key.setValue({"Two", regtype::Sz, "2"});
    // The new spelling, type and data win together, yet the index stays: ONE stands at 0, where
    // One stood, still before Two.
    key.setValue({"ONE", regtype::Dword, "3"});
    ASSERT_EQ(key.valueCount(), 2u);
    EXPECT_EQ(key.valueName(0), "ONE");
    EXPECT_EQ(key.value(0).data, "3");
    EXPECT_TRUE(key.removeValue(u"two"));
    EXPECT_FALSE(key.removeValue(u"two"));
    EXPECT_EQ(key.valueCount(), 1u);
}

} // namespace
