/*
 * Drives a RegistryControl over a small in-memory registry through numbered properties and
 * methods, as a client window would. The control keeps a current root, key path, selected value
 * and enumeration position, so each call depends on those before it, and tests choose a root
 * before they move. The fixture's helpers wrap get, put and call and convert the answers;
 * listSubkeys holds the order of calls an enumeration needs. A second, parameterised suite sends
 * malformed calls through invoke and expects a DispatchError for each.
 */
#include "registry/control/registry_control.h"
#include "registry/model/memory_key.h"
#include "tests/support/registry_views.h"

#include <gtest/gtest.h>
#include <vector>

using namespace quernix;

namespace {

// HKLM: Alpha (with Inner), beta, Gamma; values "" and "Size" at the root.
Roots sampleRoots() {
    // Only two roots are filled below. The others stay as emptyRoots leaves them, which the tests
    // use as roots without keys or values.
    Roots roots = emptyRoots();
    auto machine = std::make_shared<MemoryKey>();
    // child() returns the key it finds or makes, so the chain builds Alpha, then Inner, and puts
    // Leaf on Inner. Alpha itself has no values, which a later test relies on.
    machine->child("Alpha")->child("Inner")->setValue({"Leaf", regtype::Dword, QByteArray(4, 1)});
    machine->child("beta");
    machine->child("Gamma");
    // "hi" in UTF-16LE with its closing NUL: three units, six bytes. The length is explicit
    // because the literal holds NUL bytes.
    machine->setValue({"", regtype::Sz, QByteArray("h\0i\0\0\0", 6)});
    // Bytes 2C 01 00 00 are 0x12C, or 300, in little-endian order.
    machine->setValue({"Size", regtype::Dword, QByteArray("\x2C\x01\0\0", 4)});
    rootOf(roots, Root::LocalMachine) = machine;
    auto user = std::make_shared<MemoryKey>();
    user->child("Software");
    rootOf(roots, Root::CurrentUser) = user;
    return roots;
}

// GoogleTest makes a new fixture for each test, so every test starts with a fresh control and its
// own registry.
class ControlTest : public ::testing::Test {
protected:
    RegistryControl control{sampleRoots()};

    Variant get(DispId id) { return control.get(id); }
    QString text(DispId id) { return toText(get(id)); }
    std::int32_t number(DispId id) { return toInt32(get(id)); }
    bool flag(DispId id) { return toBool(get(id)); }
    void enter(const QString& name) {
        // The span points at this variable, so it must be a named object that lives until the call
        // returns.
        const Variant arg = name;
        control.call(DispId::EnterKey, std::span(&arg, 1));
    }
    void exitKey() { control.call(DispId::ExitKey); }
    // Index 1 is HKEY_CURRENT_USER and 2 is HKEY_LOCAL_MACHINE. The empty path goes last, so the
    // position is the root itself and not a key below it.
    void selectRoot(std::int16_t index) {
        control.put(DispId::RootKey, index);
        control.put(DispId::KeyPath, QString());
    }

    // The enumeration as the window runs it: names, then one closing ExitKey.
    std::vector<QString> listSubkeys() {
        std::vector<QString> names;
        // Nothing was entered when there is no first subkey. An ExitKey here would leave the
        // current key instead of closing an enumeration.
        if (!flag(DispId::FirstSubKey))
            return names;
        names.push_back(text(DispId::SubKeyName));
        while (flag(DispId::NextSubKey))
            names.push_back(text(DispId::SubKeyName));
        // One call closes the enumeration however many names it gave, and brings the control back
        // to the key it started from.
        exitKey();
        return names;
    }
};

TEST_F(ControlTest, EnumerationReturnsToTheKeyItStartedFrom) {
    selectRoot(2);
    enter("Alpha");
    // Path and handle are kept from before the enumeration, to prove that it neither moved the
    // control nor reopened its key.
    const QString path = text(DispId::KeyPath);
    const std::int32_t handle = number(DispId::hKey);

    EXPECT_EQ(listSubkeys(), std::vector<QString>{"Inner"});
    EXPECT_EQ(text(DispId::KeyPath), path);
    EXPECT_EQ(number(DispId::hKey), handle);
    // Inner has a value and Alpha has none, so this would be true if the control were still
    // standing on Inner.
    EXPECT_FALSE(flag(DispId::FirstValue));

    // With the enumeration closed, ExitKey has its plain meaning again and goes from Alpha up to
    // the root.
    exitKey();
    EXPECT_EQ(listSubkeys(), (std::vector<QString>{"Alpha", "beta", "Gamma"}));
    EXPECT_EQ(text(DispId::KeyPath), "");
    ASSERT_TRUE(flag(DispId::FirstValue));
    EXPECT_EQ(text(DispId::ValueName), "");
    ASSERT_TRUE(flag(DispId::NextValue));
    EXPECT_EQ(text(DispId::ValueName), "Size");
    EXPECT_FALSE(flag(DispId::NextValue));
}

TEST_F(ControlTest, KeyWithoutSubkeysNeedsNoClosingCall) {
    selectRoot(2);
    enter("beta");
    EXPECT_FALSE(flag(DispId::FirstSubKey));
    EXPECT_EQ(text(DispId::KeyPath), "beta");
}

TEST_F(ControlTest, HandlesArePredefinedAtRootsAndSmallMultiplesOfFourBelow) {
    for (std::int16_t root = 0; root < 7; ++root) {
        selectRoot(root);
        // The handle is read as a signed number, negative for a root. The cast makes it
        // comparable: root 2 gives 0x80000002.
        EXPECT_EQ(static_cast<std::uint32_t>(number(DispId::hKey)), 0x80000000u + root);
    }
    selectRoot(2);
    enter("Alpha");
    const std::int32_t alpha = number(DispId::hKey);
    enter("Inner");
    const std::int32_t inner = number(DispId::hKey);
    EXPECT_GT(alpha, 0);
    EXPECT_EQ(alpha % 4, 0);
    EXPECT_EQ(inner % 4, 0);
    EXPECT_NE(alpha, inner);

    // A closed key's handle is free again for the next key opened.
    exitKey();
    enter("Inner");
    // Alpha stayed open meanwhile, so the number freed by Inner is the one handed out again.
    EXPECT_EQ(number(DispId::hKey), inner);
}

TEST_F(ControlTest, EnterMatchesWithoutCaseAndIgnoresWhatIsNoSubkey) {
    selectRoot(2);
    enter("ALPHA");
    EXPECT_EQ(text(DispId::KeyPath), "Alpha");
    enter("inner");
    EXPECT_EQ(text(DispId::KeyPath), "Alpha\\Inner");
    // Neither an empty nor an unknown name raises an error; the control just stays where it is.
    for (const QString& name : {QString(), QStringLiteral("Missing")}) {
        enter(name);
        EXPECT_EQ(text(DispId::KeyPath), "Alpha\\Inner");
    }
}

TEST_F(ControlTest, ExitAtRootStaysAtRoot) {
    selectRoot(2);
    exitKey();
    EXPECT_EQ(text(DispId::KeyPath), "");
    EXPECT_EQ(static_cast<std::uint32_t>(number(DispId::hKey)), 0x80000002u);
}

TEST_F(ControlTest, ChoosingRootStartsAtThatRoot) {
    selectRoot(2);
    enter("Alpha");
    selectRoot(1);
    EXPECT_EQ(text(DispId::KeyPath), "");
    EXPECT_EQ(listSubkeys(), std::vector<QString>{"Software"});
    // This root holds nothing, so both enumerations must answer false at once, and neither needs a
    // closing call.
    selectRoot(4);
    EXPECT_FALSE(flag(DispId::FirstSubKey));
    EXPECT_FALSE(flag(DispId::FirstValue));
}

TEST_F(ControlTest, KeyPathWriteMovesToAnExistingKeyOnly) {
    selectRoot(2);
    control.put(DispId::KeyPath, QStringLiteral("alpha\\INNER"));
    EXPECT_EQ(text(DispId::KeyPath), "Alpha\\Inner");
    // Unlike EnterKey, writing a path with a missing part throws. Alpha exists here, yet the
    // control must not stop halfway: the next line expects the old position.
    EXPECT_THROW(control.put(DispId::KeyPath, QStringLiteral("Alpha\\Nowhere")), DispatchError);
    EXPECT_EQ(text(DispId::KeyPath), "Alpha\\Inner");
}

TEST_F(ControlTest, ValueSelectedByNameAnswersTypeAndData) {
    selectRoot(2);
    control.put(DispId::ValueName, QStringLiteral("size"));
    // The type codes seen here are 2 for a number and 0 for text; they are the control's own, not
    // the registry's types, where a DWORD is 4.
    EXPECT_EQ(number(DispId::ValueType), 2);
    EXPECT_EQ(number(DispId::ValueData), 0x12C);
    // The empty name selects the key's unnamed value, not "no value".
    control.put(DispId::ValueName, QString());
    EXPECT_EQ(number(DispId::ValueType), 0);
    EXPECT_EQ(text(DispId::ValueData), "hi");
}

TEST_F(ControlTest, MissingValueAnswersNoKnownTypeCode) {
    selectRoot(2);
    control.put(DispId::ValueName, QStringLiteral("Nothing here"));
    const std::int32_t code = number(DispId::ValueType);
    // Asking for a missing value's type does not throw. The exact code is left open, as long as it
    // lies outside 0 to 2.
    EXPECT_TRUE(code < 0 || code > 2);
}

// One malformed call: the member, the way it is called and its arguments, with a text that is
// shown on failure.
struct BadCall {
    const char* what;
    DispId id;
    CallKind kind;
    std::vector<Variant> args;
};

class BadCallTest : public ::testing::TestWithParam<BadCall> {};

TEST_P(BadCallTest, RaisesDispatchError) {
    RegistryControl control{sampleRoots()};
    const BadCall& bad = GetParam();
    EXPECT_THROW(control.invoke(bad.id, bad.kind, bad.args), DispatchError) << bad.what;
}

// Covers unknown members, wrong call kinds, wrong argument counts, wrong types and a root index
// just outside 0 to 6. Even the text "2" is refused for the root: it is not converted to a number.
INSTANTIATE_TEST_SUITE_P(
    Control, BadCallTest,
    ::testing::Values(
        BadCall{"unknown identifier", static_cast<DispId>(6), CallKind::Get, {}},
        BadCall{"read of a write-only property", DispId::RootKey, CallKind::Get, {}},
        BadCall{"write of a read-only property", DispId::hKey, CallKind::Put, {std::int32_t(1)}},
        BadCall{"read with an argument", DispId::KeyPath, CallKind::Get, {QString()}},
        BadCall{"method read as a property", DispId::ExitKey, CallKind::Get, {}},
        BadCall{"method without its argument", DispId::EnterKey, CallKind::Method, {}},
        BadCall{"method with too many", DispId::ExitKey, CallKind::Method, {std::int32_t(0)}},
        BadCall{"text where a number goes", DispId::RootKey, CallKind::Put, {QString("2")}},
        BadCall{"number where text goes", DispId::EnterKey, CallKind::Method, {std::int32_t(2)}},
        BadCall{"root below range", DispId::RootKey, CallKind::Put, {std::int16_t(-1)}},
        BadCall{"root above range", DispId::RootKey, CallKind::Put, {std::int16_t(7)}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A property may be read by a method call too, while the reverse, reading ExitKey as a property,
// is an error above. No root is chosen here, so it also shows that a new control starts at
// HKEY_LOCAL_MACHINE.
TEST(ControlReads, AnswerAsPropertyOrMethod) {
    RegistryControl control{sampleRoots()};
    EXPECT_EQ(toInt32(control.call(DispId::hKey)), static_cast<std::int32_t>(0x80000002u));
    EXPECT_TRUE(toBool(control.call(DispId::FirstSubKey)));
}

} // namespace
