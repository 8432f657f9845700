// Security descriptors: their text form, what damage does to them, and the keys of real hives
// beside an independent reader of them.
#include "registry/hive/hive_file.h"
#include "registry/hive/hive_key.h"
#include "registry/hive/security_descriptor.h"
#include "registry/model/tree_walk.h"
#include "tests/support/fixture_files.h"
#include "tests/support/hive_writer.h"
#include "tests/support/security_writer.h"
#include "tests/support/test_names.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix::hive {
namespace {

using testing::AceSpec;
using testing::descriptorBytes;

// The array's own buffer is handed over by pointer, so the array must stay alive and unchanged for
// as long as the view is read.
ByteView viewOf(const QByteArray& bytes) {
    return ByteView(reinterpret_cast<const unsigned char*>(bytes.constData()),
                    std::size_t(bytes.size()));
}

// Decodes and writes in one go. Damaged bytes make the decoder throw HiveDamage, which passes
// straight through here.
QString sddlOf(const QByteArray& bytes) {
    return toSddl(decodeSecurityDescriptor(viewOf(bytes)));
}

// Entry types and flags as Windows stores them. In the expected texts below the types come out as
// A, D, AU and ML, and flags are joined lowest bit first: 0x01 | 0x02 | 0x08 gives OICIIO.
constexpr std::uint8_t Allowed = 0, Denied = 1, Audit = 2, Label = 17;
constexpr std::uint8_t ObjectInherit = 0x01, ContainerInherit = 0x02, InheritOnly = 0x08,
                       Inherited = 0x10, Success = 0x40, Failure = 0x80;

struct SddlCase {
    const char* name;
    QByteArray descriptor;
    const char* sddl;
};

// The plain TESTs of the same suite name do not clash with this fixture, since its instances are
// registered under the prefix Descriptors/.
class SecurityText : public ::testing::TestWithParam<SddlCase> {};

// Compared as std::string, so a mismatch prints both texts readably.
TEST_P(SecurityText, IsWrittenAsWindowsWritesIt) {
    EXPECT_EQ(sddlOf(GetParam().descriptor).toStdString(), GetParam().sddl);
}

// System and Admins have the short forms SY and BA. User has none, so its SID must appear in full
// wherever it is used.
const QString System = u"S-1-5-18"_qs;
const QString Admins = u"S-1-5-32-544"_qs;
const QString User = u"S-1-5-21-1004336348-1177238915-682003330-1001"_qs;

// A mask that is a known whole gets one name: 0xf003f is KA, 0x20019 is KR. Otherwise it is
// spelled bit by bit from the lowest, so 0xa0000000 gives GX (0x20000000) before GR (0x80000000).
// One unnamed bit turns the whole mask to hexadecimal, as 0x200 does in 0x20200. Control 0x1400 is
// protected (0x1000, P) plus auto-inherited (0x0400, AI). An empty vector is a list without
// entries and gives a bare "D:", while {} stands for no list and gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, SecurityText,
    ::testing::Values(
        SddlCase{"key_rights_by_name",
                 descriptorBytes(0, Admins, System,
                                 {{{Allowed, ContainerInherit, 0xf003f, System},
                                   {Allowed, ContainerInherit, 0x20019, u"S-1-5-32-545"_qs}}}),
                 "O:BAG:SYD:(A;CI;KA;;;SY)(A;CI;KR;;;BU)"},
        SddlCase{"protected_and_inherited_list",
                 descriptorBytes(0x1400, Admins, System, {{{Allowed, 0, 0xf003f, Admins}}}),
                 "O:BAG:SYD:PAI(A;;KA;;;BA)"},
        SddlCase{"rights_built_from_bits_lowest_first",
                 descriptorBytes(0, User, User,
                                 {{{Allowed, ObjectInherit | ContainerInherit | InheritOnly,
                                    0xa0000000, u"S-1-3-0"_qs},
                                   {Allowed, Inherited, 0x3001f, User}}}),
                 "O:S-1-5-21-1004336348-1177238915-682003330-1001G:S-1-5-21-1004336348-"
                 "1177238915-682003330-1001D:(A;OICIIO;GXGR;;;CO)(A;ID;CCDCLCSWRPSDRC;;;S-1-5-21-"
                 "1004336348-1177238915-682003330-1001)"},
        SddlCase{"a_bit_without_a_name_in_hexadecimal",
                 descriptorBytes(0, Admins, {}, {{{Denied, 0, 0x20200, u"S-1-1-0"_qs}}}),
                 "O:BAD:(D;;0x20200;;;WD)"},
        SddlCase{"null_list_and_audit_entries",
                 descriptorBytes(0, {}, {}, std::vector<AceSpec>{},
                                 {{{Audit, Success | Failure, 0xf003f, u"S-1-1-0"_qs}}}),
                 "D:S:(AU;SAFA;KA;;;WD)"},
        SddlCase{"mandatory_label",
                 descriptorBytes(0, {}, {}, {}, {{{Label, 0, 1, u"S-1-16-4096"_qs}}}),
                 "S:(ML;;NR;;;LW)"},
        SddlCase{"app_container_and_package_sids",
                 descriptorBytes(0, System, System,
                                 {{{Allowed, 0, 0x20019, u"S-1-15-2-1"_qs},
                                   {Allowed, 0, 0x20019, u"S-1-15-3-1024-1"_qs}}}),
                 "O:SYG:SYD:(A;;KR;;;AC)(A;;KR;;;S-1-15-3-1024-1)"}),
    [](const auto& info) { return testing::testName(info.param.name); });

// Must stay distinct from a list with no entries, which is written as a bare "D:" and grants
// nobody access.
TEST(SecurityText, ADaclPresentWithoutAListAllowsEveryone) {
    QByteArray bytes = descriptorBytes(0, {}, {}, std::nullopt);
    // The control field sits at offset 2. 0x8004 is self-relative (0x8000) with the DACL-present
    // bit (0x0004), set by hand because no list was passed to the writer.
    testing::putU16(bytes, 2, 0x8004);
    EXPECT_EQ(sddlOf(bytes), u"D:NO_ACCESS_CONTROL"_qs);
}

// One change each to a good descriptor, and what the decoder must say of it.
struct DamageCase {
    const char* name;
    // Edits a fresh copy of the good descriptor in place, so cases cannot affect each other.
    std::function<void(QByteArray&)> damage;
    // A fragment that must occur in the exception's text, not the whole message.
    const char* message;
};

class SecurityDamage : public ::testing::TestWithParam<DamageCase> {};

// Comes to 76 bytes: the DACL ends at 48, the owner with two sub-authorities takes 16, the group
// with one takes 12. The damage cases rely on these sizes, so changing an entry or a SID here
// means working out their offsets and messages again.
QByteArray goodDescriptor() {
    return descriptorBytes(0, Admins, System, {{{Allowed, 2, 0xf003f, System}}});
}

// The layout descriptorBytes writes: header, DACL (8 + one entry of 8 + 12), owner, group.
constexpr std::size_t DaclAt = 20, EntryAt = 28, OwnerAt = 48;

TEST_P(SecurityDamage, IsNamedNotRead) {
    QByteArray bytes = goodDescriptor();
    // Proves the bytes decode before the change, so the refusal below can only come from the
    // damage.
    ASSERT_EQ(sddlOf(bytes), u"O:BAG:SYD:(A;CI;KA;;;SY)"_qs);
    GetParam().damage(bytes);
    try {
        decodeSecurityDescriptor(viewOf(bytes));
        // Reached only if the decoder returned normally.
        FAIL() << "decoded";
    } catch (const HiveDamage& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// The numbers follow from the 76-byte layout. An owner offset of 72 leaves 4 bytes where a SID
// needs 8 to start. Twelve sub-authorities need 8 + 48 = 56 bytes, but only 28 remain from 48 on.
// Sixteen breaks the limit of 15 for any SID, whatever the space. The list has 20 bytes after its
// own header, exactly one entry, so a count of 2 or an entry size of 24 cannot fit.
INSTANTIATE_TEST_SUITE_P(
    OneChange, SecurityDamage,
    ::testing::Values(
        DamageCase{"revision", [](QByteArray& b) { b[0] = 2; }, "revision 2"},
        DamageCase{"owner_past_the_end",
                   [](QByteArray& b) { testing::putU32(b, 4, std::uint32_t(b.size())); },
                   "lies past the end"},
        DamageCase{"owner_cut_short",
                   [](QByteArray& b) { testing::putU32(b, 4, std::uint32_t(b.size() - 4)); },
                   "needs 8 bytes"},
        DamageCase{"too_many_sub_authorities", [](QByteArray& b) { b[OwnerAt + 1] = 16; },
                   "16 sub-authorities"},
        DamageCase{"sub_authorities_past_the_end", [](QByteArray& b) { b[OwnerAt + 1] = 12; },
                   "its 28 bytes hold"},
        DamageCase{"list_larger_than_the_descriptor",
                   [](QByteArray& b) { testing::putU16(b, DaclAt + 2, 0xfff0); }, "claims 65520"},
        DamageCase{"more_entries_than_the_list_holds",
                   [](QByteArray& b) { testing::putU16(b, DaclAt + 4, 2); }, "counts 2 entries"},
        DamageCase{"entry_smaller_than_its_header",
                   [](QByteArray& b) { testing::putU16(b, EntryAt + 2, 4); }, "claims 4 bytes"},
        DamageCase{"entry_past_its_list",
                   [](QByteArray& b) { testing::putU16(b, EntryAt + 2, 24); }, "claims 24 bytes"},
        DamageCase{"header_cut_short", [](QByteArray& b) { b.truncate(12); },
                   "fewer than its 20-byte header"}),
    [](const auto& info) { return testing::testName(info.param.name); });

// Any prefix of a descriptor decodes or is refused, never read past.
TEST(SecurityDamage, EveryTruncationIsDecodedOrRefused) {
    // Owner, group, DACL and SACL are all filled, so the cuts fall inside every kind of part.
    const QByteArray whole = descriptorBytes(
        0x1400, User, System, {{{Allowed, 2, 0xf003f, System}, {Denied, 0, 1, User}}},
        {{{Audit, Success, 0x20019, u"S-1-1-0"_qs}}});
    for (qsizetype size = 0; size < whole.size(); ++size) {
        // The shortened copy has its own buffer, so a read past the cut leaves that buffer and a
        // memory checker can notice it.
        const QByteArray cut = whole.left(size);
        try {
            // The result does not matter here. Any exception other than HiveDamage still fails the
            // test.
            decodeSecurityDescriptor(viewOf(cut));
        } catch (const HiveDamage&) {
        }
    }
}

// Keys whose shared security cell is damaged keep all else, and each says why its descriptor is
// left out, though the cell is read once.
TEST(HiveKeySecurity, ADamagedSecurityCellLeavesOutTheDescriptorWithAWarning) {
    testing::WriteOptions options;
    options.sharedSecurity = goodDescriptor();
    testing::WrittenHive hive = testing::writeHive(
        {u"ROOT"_qs, {{u"child"_qs, {}, {}}}, {{u"v"_qs, regtype::Dword, QByteArray(4, '\1')}}},
        options);
    const std::uint32_t sk = hive.keys[QString()].security;
    // The rest of the test needs root and child to name the same cell, so that one change damages
    // both.
    ASSERT_EQ(hive.keys[u"\\child"_qs].security, sk);
    {
        // The undamaged hive is read first, to show that both keys do have a descriptor to lose.
        const auto root = readBytes(hive.bytes, u"HIVE"_qs, {}).root;
        ASSERT_TRUE(root->security());
        EXPECT_EQ(root->subkey(0)->security()->sddl, root->security()->sddl);
    }
    // Each pair holds the text expected in the warnings and the change that causes it. The first
    // spoils the record's signature, the second raises the descriptor length at 0x10 to 4,096
    // bytes, more than the cell holds.
    const std::pair<const char*, std::function<void(QByteArray&)>> damages[] = {
        {"no \"sk\" record", [&](QByteArray& b) { b[qsizetype(testing::fieldAt(sk, 0))] = 'x'; }},
        {"run past the end",
         [&](QByteArray& b) { testing::putU32(b, testing::fieldAt(sk, 0x10), 0x1000); }}};
    for (const auto& [what, damage] : damages) {
        QByteArray bytes = hive.bytes;
        damage(bytes);
        // Declared before root, because the callback keeps a reference to it.
        QStringList warnings;
        const auto root =
            readBytes(bytes, u"HIVE"_qs, [&](const QString& w) { warnings << w; }).root;
        EXPECT_FALSE(root->security()) << what;
        EXPECT_FALSE(root->subkey(0)->security()) << what;
        EXPECT_EQ(root->subkeyCount(), 1u);
        EXPECT_EQ(root->value(0).data, QByteArray(4, '\1'));
        // Counted after both keys were asked for their descriptor: one warning for the root, one
        // for the child.
        ASSERT_EQ(warnings.size(), 2) << warnings.join(u'\n').toStdString();
        for (const QString& warning : warnings) {
            EXPECT_TRUE(warning.contains(u"security descriptor is left out"));
            EXPECT_TRUE(warning.contains(QLatin1String(what))) << warning.toStdString();
        }
    }
}

// The line security_oracle.pl prints for a key, made from our own reading of it.
QString oracleLine(const QString& path, HiveKey& key) {
    QStringList fields{path};
    if (const auto descriptor = key.securityDescriptor()) {
        fields << descriptor->owner.value_or(QString()) << descriptor->group.value_or(QString());
        QStringList entries;
        if (descriptor->dacl)
            for (const AccessEntry& entry : descriptor->dacl->entries)
                entries << QStringLiteral("%1/%2/0x%3/%4")
                               .arg(entry.type)
                               .arg(entry.flags)
                               .arg(entry.mask, 0, 16)
                               .arg(entry.sid);
        fields << entries.join(u' ');
    }
    return fields.join(u'\t');
}

class RealHiveSecurity : public ::testing::TestWithParam<const char*> {};

TEST_P(RealHiveSecurity, AgreesWithParseWin32Registry) {
    const QString name = QString::fromLatin1(GetParam());
    if (!testing::sharedHives().exists())
        GTEST_SKIP() << "no shared fixtures beside the checkout";
    QProcess check;
    // Loads the module and runs an empty program, so a missing perl and a missing module both end
    // in a skip.
    check.start(u"perl"_qs, {u"-MParse::Win32Registry"_qs, u"-e1"_qs});
    if (!check.waitForFinished() || check.exitCode() != 0)
        GTEST_SKIP() << "Parse::Win32Registry is not installed (libparse-win32registry-perl)";
    QTemporaryDir scratch;
    const QString path = scratch.filePath(u"hive"_qs);
    ASSERT_TRUE(testing::placeFixture(name, path)) << GetParam();

    QProcess perl;
    perl.start(u"perl"_qs, {QStringLiteral(QUERNIX_SECURITY_ORACLE), path});
    ASSERT_TRUE(perl.waitForFinished(120000));
    ASSERT_EQ(perl.exitCode(), 0) << perl.readAllStandardError().toStdString();
    QStringList theirs = QString::fromUtf8(perl.readAllStandardOutput()).split(u'\n');
    // Drops the empty piece that split leaves after the last newline.
    theirs.removeAll(QString());

    QStringList ours;
    // Logs are ignored so that our side, too, shows the file as it stands.
    const auto root = openFile(path, {}, Logs::Ignore).root;
    walkTree(root, QString(), 0,
             [&](const WalkedKey& walked) {
                 auto* key = dynamic_cast<HiveKey*>(&walked.key);
                 // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda
                 // must return a bool.
                 EXPECT_TRUE(key);
                 if (key)
                     ours << oracleLine(walked.path, *key);
                 return true;
             },
             {});
    // Both sides are sorted, so the order in which each reader visits keys plays no part.
    theirs.sort();
    ours.sort();
    // Without this, two empty or root-only listings would agree and pass.
    EXPECT_GT(ours.size(), 1);
    EXPECT_EQ(ours, theirs);
    // Only printed, to show how much the agreement covers; nothing is checked against it.
    std::size_t withDacl = 0;
    for (const QString& line : ours)
        withDacl += line.count(u'/') > 0;
    std::printf("%s: %lld keys, %zu with DACL entries, agreeing\n", GetParam(),
                static_cast<long long>(ours.size()), withDacl);
}

// The names are fixed here rather than listed from the folder, so these tests exist without the
// fixtures too and skip themselves at run time.
INSTANTIATE_TEST_SUITE_P(Fixtures, RealHiveSecurity,
                         ::testing::Values("real-sam-win10-01", "real-sam-win7-01",
                                           "real-ntuser-win7-01.dat", "real-ntuser-xp-01.dat",
                                           "real-bcd-01", "real-ntuser-win8-01.dat",
                                           "real-system-win7-01.xz", "real-usrclass-02.dat.xz"),
                         [](const auto& info) { return testing::testName(info.param); });

} // namespace
} // namespace quernix::hive
