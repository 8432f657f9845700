// The built program's info: what Windows records about an installation, and what replay of each
// dirty real hive applies, as opening it reports.
#include "tests/support/fixture_files.h"
#include "tests/support/hive_writer.h"
#include "tests/support/shell_run.h"
#include "tests/support/test_installation.h"
#include "tests/support/test_names.h"
#include "tests/support/utf16.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

// Runs the built program in a temporary folder and checks what info says about Windows
// installations, .reg exports, Wine prefixes, damaged hives and dirty hives. Small helpers write
// the input files, then each test runs a shell command on them and reads its output, standard
// error or exit status. Text output is searched for whole lines, while JSON output is parsed and
// its fields compared. The dirty hive test also runs export on the same hive, because info's
// account of the replay has to agree with what opening the hive reports.
testing::ShellRun runShell(const QString& dir, const QString& command) {
    return testing::runShell(dir, QStringLiteral(QUERNIX_PROGRAM), command);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Comparing the count catches a short write. A failed ASSERT returns from this helper alone,
    // which is why it returns void, and the calling test goes on with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        << path.toStdString();
}

Value text(const QString& name, const QString& data) {
    return {name, regtype::Sz, testing::utf16z(data)};
}

Value dword(const QString& name, std::uint32_t number) {
    QByteArray bytes(4, '\0');
    testing::putU32(bytes, 0, number);
    return {name, regtype::Dword, bytes};
}

// The test installation with SOFTWARE and SYSTEM holding what Windows records about itself.
void writeRecordingInstallation(const QString& dir) {
    // Comes first because it makes the CONFIG folder, which writeFile does not, and because the
    // SOFTWARE and SYSTEM hives written below must be the ones that remain.
    testing::writeTestInstallation(dir);
    const QString config = dir + u"/WINDOWS/system32/CONFIG/"_qs;
    // Two profiles, so that --user alice has one to pick and one to leave alone.
    testing::TreeKey profiles{
        u"ProfileList"_qs,
        {{testing::TestInstallationAlice,
          {},
          {text(u"ProfileImagePath"_qs, u"C:\\Users\\alice"_qs)}},
         {testing::TestInstallationBob, {}, {text(u"ProfileImagePath"_qs, u"C:\\Users\\Bob"_qs)}}},
        {}};
    // The build is stored as text and UBR as a number, yet info has to print both in decimal.
    testing::TreeKey version{u"CurrentVersion"_qs,
                             {profiles},
                             {text(u"ProductName"_qs, u"Windows 10 Pro"_qs),
                              text(u"DisplayVersion"_qs, u"22H2"_qs),
                              text(u"CurrentBuild"_qs, u"19045"_qs), dword(u"UBR"_qs, 3803)}};
    testing::WriteOptions software;
    software.embeddedName = u"\\SystemRoot\\System32\\Config\\SOFTWARE"_qs;
    writeFile(config + u"Software"_qs,
              testing::writeHive(
                  {u"ROOT"_qs, {{u"Microsoft"_qs, {{u"Windows NT"_qs, {version}, {}}}, {}}}, {}},
                  software)
                  .bytes);
    // A FILETIME: 100-nanosecond steps since 1601, stored low half first. 132223104000000000 is
    // 0x01D5C03669050000, so 0x69050000 goes to offset 0 and 0x01D5C036 to offset 4. It stands for
    // midnight UTC at the start of 2020, the last_shutdown the test expects.
    QByteArray shutdown(8, '\0');
    testing::putU32(shutdown, 0, std::uint32_t(132223104000000000ull));
    testing::putU32(shutdown, 4, std::uint32_t(132223104000000000ull >> 32));
    testing::TreeKey control{
        u"Control"_qs,
        {{u"ComputerName"_qs,
          {{u"ComputerName"_qs, {}, {text(u"ComputerName"_qs, u"TESTPC"_qs)}}},
          {}},
         {u"TimeZoneInformation"_qs,
          {},
          {text(u"TimeZoneKeyName"_qs, u"W. Europe Standard Time"_qs)}},
         {u"Windows"_qs, {}, {{u"ShutdownTime"_qs, regtype::Binary, shutdown}}}},
        {}};
    testing::WriteOptions system;
    system.embeddedName = u"\\SystemRoot\\System32\\Config\\SYSTEM"_qs;
    // Select\Current is 1, which names ControlSet001. The computer name, time zone and shutdown
    // time lie below that set, so info has to find the current set before it can report them.
    writeFile(config + u"SYSTEM"_qs,
              testing::writeHive({u"ROOT"_qs,
                                  {{u"ControlSet001"_qs, {control}, {}},
                                   {u"Select"_qs, {}, {dword(u"Current"_qs, 1)}}},
                                  {}},
                                 system)
                  .bytes);
}

TEST(Info, NamesWhatWindowsRecordsAboutTheMachine) {
    QTemporaryDir dir;
    writeRecordingInstallation(dir.filePath(u"c"_qs));
    const auto ran = runShell(dir.path(), u"$Q info --user alice c"_qs);
    ASSERT_EQ(ran.status, 0) << ran.err.toStdString();
    const std::string out = ran.out.toStdString();
    // Each expected text ends in a newline, so a longer value that merely starts alike does not
    // pass.
    for (const char* fact :
         {"kind: windows installation\n", "product_name: Windows 10 Pro\n",
          "display_version: 22H2\n", "current_build: 19045\n", "update_build_revision: 3803\n",
          "computer_name: TESTPC\n", "current_control_set: ControlSet001\n",
          "last_shutdown: 2020-01-01T00:00:00.0000000Z\n", "time_zone: W. Europe Standard Time\n",
          "place: HKEY_LOCAL_MACHINE\\SOFTWARE\n", "place: HKEY_USERS\\S-1-5-21-1-2-3-1001\n"})
        EXPECT_NE(out.find(fact), std::string::npos) << fact << " not in\n" << out;
    const auto json = runShell(dir.path(), u"$Q info --format jsonl --user alice c"_qs);
    const QJsonObject info = QJsonDocument::fromJson(json.out).object();
    // Gathers each profile marked as current. Comparing with a list of one fails when none is
    // marked, when both are, or when it is the wrong one.
    QStringList current;
    for (const auto profile : info[u"profiles"].toArray())
        if (profile.toObject()[u"current_user"].toBool())
            current << profile.toObject()[u"user_name"].toString();
    EXPECT_EQ(current, QStringList{u"alice"_qs});
}

TEST(Info, TellsEachKindOfSource) {
    QTemporaryDir dir;
    // The two bytes ff fe are the byte order mark of UTF-16LE, which is the encoding info is
    // expected to name. The text holds one key with one value, matching the counts checked below.
    writeFile(
        dir.filePath(u"keys.reg"_qs),
        "\xff\xfe" +
            testing::utf16(
                u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"x\"\r\n"_qs));
    QDir(dir.path()).mkdir(u"prefix"_qs);
    // The #time lines are FILETIMEs in hexadecimal. A's is midnight and B's is 432,000,000,000
    // steps of 100 nanoseconds later, that is 12 hours, so newest_key_time must be B's 12:00:00.
    writeFile(dir.filePath(u"prefix/system.reg"_qs),
              "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n\n"
              "[A] 1\n#time=1d5c03669050000\n\n[B] 1\n#time=1d5c09afe39e000\n");
    // One source of the three does not exist. That makes the status 2 and is named on standard
    // error, but the other two must still be reported, one JSON line each.
    const auto ran = runShell(dir.path(), u"$Q info --format jsonl keys.reg prefix nowhere"_qs);
    EXPECT_EQ(ran.status, 2);
    EXPECT_NE(ran.err.indexOf("nowhere"), -1) << ran.err.toStdString();
    // trimmed() removes the final newline, which would otherwise add an empty third entry.
    const QList<QByteArray> lines = ran.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << ran.out.toStdString();
    const QJsonObject reg = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(reg[u"encoding"].toString(), u"UTF-16LE"_qs);
    EXPECT_EQ(reg[u"header"].toString(), u"Windows Registry Editor Version 5.00"_qs);
    EXPECT_EQ(reg[u"keys"].toInt(), 1);
    EXPECT_EQ(reg[u"values"].toInt(), 1);
    const QJsonObject system =
        QJsonDocument::fromJson(lines[1]).object()[u"files"].toArray()[0].toObject();
    EXPECT_EQ(system[u"arch"].toString(), u"win32"_qs);
    EXPECT_EQ(system[u"newest_key_time"].toString(), u"2020-01-01T12:00:00.0000000Z"_qs);
}

struct DamagedCase {
    const char* label;
    QByteArray bytes;
    const char* message; // a part of standard error
};

// "regf" and zeros, or with `version` a base block of format 1.5 whose bins are zeros.
QByteArray hiveStart(qsizetype size, bool version = false) {
    QByteArray bytes(size, '\0');
    bytes.replace(0, 4, "regf");
    // Left false, the version fields stay zero, so a file long enough to hold the header is
    // refused as format 0.0. Set true with 8192 bytes, the header passes that check and the 4,096
    // bytes of bins after it are all zeros, so the hive is told as damaged.
    if (version) {
        bytes[0x14] = 1;
        bytes[0x18] = 5;
        // The second byte of the little-endian size at 0x28, so 0x10 here means 0x1000.
        bytes[0x29] = 0x10; // 4,096 bytes of bins
    }
    return bytes;
}

class DamagedInfo : public ::testing::TestWithParam<DamagedCase> {};

// A hive info cannot open is told as far as it goes, with the reason on standard error and
// status 2, never a crash; the JSON still parses.
TEST_P(DamagedInfo, ToldPlainly) {
    QTemporaryDir dir;
    writeFile(dir.filePath(u"damaged"_qs), GetParam().bytes);
    // The reason and the status must be the same whichever format is asked for.
    for (const char* format : {"text", "jsonl"}) {
        const auto ran = runShell(dir.path(), u"$Q info --format %1 damaged"_qs.arg(format));
        EXPECT_EQ(ran.status, 2) << format;
        EXPECT_NE(ran.err.indexOf(GetParam().message), -1) << ran.err.toStdString();
    }
    // Standard output alone is parsed. It must be valid JSON even though the command fails, and
    // must say through "unusable" that the hive could not be opened.
    const auto json = runShell(dir.path(), u"$Q info --format jsonl damaged"_qs);
    QJsonParseError error{};
    const QJsonObject facts = QJsonDocument::fromJson(json.out, &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    EXPECT_TRUE(facts.contains(u"unusable")) << json.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedInfo,
    ::testing::Values(DamagedCase{"short", hiveStart(100), "shorter than the 4096-byte"},
                      DamagedCase{"old version", hiveStart(8192), "format version 0.0"},
                      DamagedCase{"no bins", hiveStart(8192, true), "damaged"}),
    [](const auto& info) { return testing::testName(info.param.label); });

class DirtyHiveInfo : public ::testing::TestWithParam<const char*> {};

// Info says the hive is dirty, and its replay lines are the ones opening the hive reports.
TEST_P(DirtyHiveInfo, NamesWhatReplayAppliesAsOpeningItDoes) {
    // These hives come from a shared folder that may not be present, so the test is skipped rather
    // than failed.
    if (!testing::sharedHives().exists())
        GTEST_SKIP() << "no shared fixtures beside the checkout";
    QTemporaryDir dir;
    const QString hive =
        testing::placeHiveWithLogs(QString::fromLatin1(GetParam()), QDir(dir.path()));
    ASSERT_FALSE(hive.isEmpty());
    const auto info = runShell(dir.path(), u"$Q info --format jsonl '%1'"_qs.arg(hive));
    ASSERT_EQ(info.status, 0) << info.err.toStdString();
    const QJsonObject facts = QJsonDocument::fromJson(info.out).object();
    EXPECT_FALSE(facts[u"clean"].toBool());
    // A hive is dirty when its two sequence numbers differ: the first is raised when a write
    // begins and the second when it is complete.
    EXPECT_NE(facts[u"primary_sequence"].toInteger(), facts[u"secondary_sequence"].toInteger());
    const QJsonArray replay = facts[u"replay"].toArray();
    ASSERT_FALSE(replay.isEmpty());
    // The exported text is thrown away. Opening the hive for export makes the program report its
    // replay on standard error, and that is what info is compared with.
    const auto opened = runShell(dir.path(), u"$Q export --utf8 '%1' > /dev/null"_qs.arg(hive));
    const QString told = QString::fromUtf8(opened.err);
    for (const auto line : replay)
        EXPECT_TRUE(told.contains(line.toString())) << line.toString().toStdString() << "\nnot in\n"
                                                    << told.toStdString();
    // The numbers beside the lines say what the summary line says: "applied 2 entries of X.LOG1
    // and 3 entries of X.LOG2, up to sequence number 110".
    const QString applied = facts[u"replay_applied"].toString();
    EXPECT_TRUE(told.contains(u"recovered from its transaction logs: "_qs + applied))
        << applied.toStdString();
    qint64 entries = 0;
    // Takes a number just when "entry", "entries" or "dirty sector" follows. "applied 2 entries of
    // X.LOG1 and 3 entries of X.LOG2, up to sequence number 110" gives 2 + 3 = 5; the digits in
    // the log names and the sequence number are passed over.
    static const QRegularExpression counted(u"(\\d+) (entr|dirty sector)"_qs);
    for (auto it = counted.globalMatch(applied); it.hasNext();)
        entries += it.next().captured(1).toLongLong();
    // Info states the count either as entries or as sectors, so whichever field is present is held
    // against the sum.
    const QJsonValue stated =
        facts.contains(u"replay_entries") ? facts[u"replay_entries"] : facts[u"replay_sectors"];
    EXPECT_EQ(stated.toInteger(), entries);
    EXPECT_TRUE(
        applied.endsWith(u"up to sequence number %1"_qs.arg(facts[u"replay_sequence"].toInteger())))
        << applied.toStdString();
    EXPECT_EQ(facts[u"log_files"].toArray().size(), facts[u"logs"].toArray().size());
    // Puts one replay line per hive in the test's output. first() needs a filled array, which the
    // assertion above ensures.
    std::printf("%s: %s\n", GetParam(), qPrintable(replay.first().toString()));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DirtyHiveInfo,
    ::testing::Values("real-ntuser-win10-dirty.dat", "real-ntuser-win11-dirty.dat",
                      "real-default-win10-dirty", "real-security-win10-02-dirty",
                      "real-security-win11-dirty", "real-usrclass-win10-dirty.dat",
                      "dirty-ntuser-win10-emoji.dat", "dirty-system-win10", "yarp-dirty-new",
                      "yarp-dirty-old"),
    [](const auto& info) { return testing::testName(info.param); });

} // namespace
} // namespace quernix
