// quernix info, run as the built program: what each kind of source tells, the replay it names
// matching what opening the hive tells, and damaged input told plainly.
#include "registry/records/filetime.h"
#include "tests/support/fixture_files.h"
#include "tests/support/shell_run.h"
#include "tests/support/test_installation.h"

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

#define SKIP_WITHOUT_FIXTURES()                                                                    \
    if (!testing::sharedHives().exists())                                                          \
    GTEST_SKIP() << "no shared fixtures at " << QUERNIX_SHARED_FIXTURES

testing::ShellRun runShell(const QString& dir, const QString& command) {
    return testing::runShell(dir, QStringLiteral(QUERNIX_PROGRAM), command);
}

QString quoted(const QString& path) {
    return u'\'' + QString(path).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// Every line of `out` as a JSON object; a line that is none fails the test.
std::vector<QJsonObject> jsonLines(const QByteArray& out) {
    std::vector<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError)
            << error.errorString().toStdString() << " in " << line.toStdString();
        EXPECT_TRUE(document.isObject()) << line.toStdString();
        objects.push_back(document.object());
    }
    return objects;
}

// A field as text, for messages that show it.
std::string textOf(const QJsonObject& record, const char16_t* name) {
    return record.value(QStringView(name)).toString().toStdString();
}

std::vector<QJsonObject> recordsOf(const std::vector<QJsonObject>& objects, const char* kind) {
    std::vector<QJsonObject> found;
    for (const QJsonObject& object : objects)
        if (object.value(u"record").toString() == QLatin1String(kind))
            found.push_back(object);
    return found;
}

struct Info {
    testing::ShellRun text;
    testing::ShellRun json;
    std::vector<QJsonObject> records;
};

Info info(const QString& dir, const QString& sources) {
    Info told{runShell(dir, QStringLiteral("$Q info ") + sources),
              runShell(dir, QStringLiteral("$Q info --format jsonl ") + sources),
              {}};
    told.records = jsonLines(told.json.out);
    return told;
}

// The shared hives named dirty, without their logs and the copies Windows recovered.
QStringList dirtyFixtures() {
    QStringList names;
    for (QString name : testing::sharedHives().entryList(QDir::Files)) {
        if (!name.contains(QStringLiteral("dirty")) || name.contains(QStringLiteral(".LOG")) ||
            name.contains(QStringLiteral(".recovered-by-")))
            continue;
        if (name.endsWith(QStringLiteral(".xz")))
            name.chop(3);
        names << name;
    }
    return names;
}

// For each real dirty hive: info says dirty, and the replay it names is the one opening the hive
// tells (its own line on standard error), entries and sequence number alike.
TEST(InfoTest, dirtyHivesNameTheReplayOpeningApplies) {
    SKIP_WITHOUT_FIXTURES();
    const QStringList names = dirtyFixtures();
    ASSERT_FALSE(names.isEmpty());
    QTemporaryDir dir;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString hive = testing::placeHiveWithLogs(name, QDir(dir.path()));
        ASSERT_FALSE(hive.isEmpty());
        const Info told = info(dir.path(), quoted(hive));
        ASSERT_EQ(told.json.status, 0) << told.json.err.toStdString();
        const auto hives = recordsOf(told.records, "hive");
        ASSERT_EQ(hives.size(), 1u);
        const QJsonObject record = hives.front();
        EXPECT_EQ(textOf(record, u"state"), "dirty");
        EXPECT_NE(record.value(u"primary_sequence"), record.value(u"secondary_sequence"));
        EXPECT_GT(record.value(u"keys").toInteger(), 0);

        // Opening it, and nothing more: the key asked for is not there.
        const auto opened = runShell(
            dir.path(),
            QStringLiteral("$Q export --key 'HKLM\\quernix-no-such-key' %1").arg(quoted(hive)));
        const QRegularExpression replayed(
            QStringLiteral("^quernix: warning: %1: recovered from its transaction logs: (.*)$")
                .arg(QRegularExpression::escape(hive)),
            QRegularExpression::MultilineOption);
        const auto match = replayed.match(QString::fromUtf8(opened.err));
        const QString replay = record.value(u"replay").toString();
        // What else the replay told (a log left out, and why) opening tells too.
        for (const QJsonValue note : record.value(u"replay_notes").toArray())
            EXPECT_TRUE(opened.err.contains(("quernix: warning: " + note.toString()).toUtf8()))
                << note.toString().toStdString() << "\n"
                << opened.err.toStdString();
        if (!match.hasMatch()) {
            EXPECT_EQ(replay.toStdString(), "none") << opened.err.toStdString();
            EXPECT_FALSE(record.contains(u"replay_entries"));
            continue;
        }
        EXPECT_EQ(replay.toStdString(), match.captured(1).toStdString());
        EXPECT_TRUE(told.text.out.contains(("  replay: " + match.captured(1) + "\n").toUtf8()))
            << told.text.out.toStdString();
        EXPECT_TRUE(told.text.out.contains("  state: dirty\n"));
        // "applied 2 entries of X.LOG1 and 3 entries of X.LOG2, up to sequence number 110"
        qint64 entries = 0;
        const QRegularExpression counted(QStringLiteral("(\\d+) (entr|dirty sector)"));
        for (auto it = counted.globalMatch(replay); it.hasNext();)
            entries += it.next().captured(1).toLongLong();
        const QJsonValue stated = record.contains(u"replay_entries")
                                      ? record.value(u"replay_entries")
                                      : record.value(u"replay_sectors");
        EXPECT_EQ(stated.toInteger(), entries);
        if (replay.contains(QStringLiteral("sequence number"))) {
            EXPECT_TRUE(replay.endsWith(QStringLiteral("up to sequence number %1")
                                            .arg(record.value(u"replay_sequence").toInteger())));
        }
        // Each log beside it has a record of its own.
        EXPECT_EQ(recordsOf(told.records, "log").size(),
                  std::size_t(record.value(u"logs").toArray().size()));
    }
}

// The facts a clean hive's base block holds, against what hivex wrote.
TEST(InfoTest, cleanHiveTellsItsBaseBlock) {
    SKIP_WITHOUT_FIXTURES();
    const QString hive = testing::sharedHives().filePath(QStringLiteral("hivex-minimal"));
    const Info told = info(QDir::tempPath(), quoted(hive));
    ASSERT_EQ(told.json.status, 0) << told.json.err.toStdString();
    ASSERT_EQ(told.records.size(), 1u);
    const QJsonObject& record = told.records.front();
    EXPECT_EQ(textOf(record, u"source"), hive.toStdString());
    EXPECT_EQ(textOf(record, u"version"), "1.5");
    EXPECT_EQ(textOf(record, u"state"), "clean");
    EXPECT_EQ(textOf(record, u"checksum"), "valid");
    EXPECT_EQ(textOf(record, u"replay"), "none");
    EXPECT_EQ(record.value(u"file_size").toInteger(), QFileInfo(hive).size());
    EXPECT_EQ(record.value(u"bins_size").toInteger(), QFileInfo(hive).size() - 4096);
    EXPECT_EQ(
        textOf(record, u"last_written"),
        (*records::filetimeText(record.value(u"last_written_filetime").toInteger())).toStdString());
    EXPECT_EQ(record.value(u"keys").toInteger(), 1);
    EXPECT_TRUE(
        told.text.out.startsWith((hive + QStringLiteral(": hive\n  version: 1.5\n")).toUtf8()))
        << told.text.out.toStdString();
}

// What Windows records of the machine, the hives, the current control set and the profiles.
TEST(InfoTest, installationTellsTheMachineAndItsProfiles) {
    QTemporaryDir dir;
    testing::writeTestInstallation(dir.path());
    const Info told = info(dir.path(), QStringLiteral("."));
    ASSERT_EQ(told.json.status, 0) << told.json.err.toStdString();
    const auto installation = recordsOf(told.records, "windows_installation");
    ASSERT_EQ(installation.size(), 1u);
    const QJsonObject& machine = installation.front();
    EXPECT_EQ(textOf(machine, u"product_name"), testing::TestInstallationProduct.toStdString());
    EXPECT_EQ(textOf(machine, u"build"),
              (testing::TestInstallationBuild + QStringLiteral(".2364")).toStdString());
    EXPECT_EQ(textOf(machine, u"version"), "10.0");
    EXPECT_EQ(textOf(machine, u"release"), "22H2");
    EXPECT_EQ(textOf(machine, u"computer_name"), testing::TestInstallationComputer.toStdString());
    EXPECT_EQ(textOf(machine, u"current_control_set"), "ControlSet002");
    EXPECT_EQ(textOf(machine, u"last_shutdown"),
              (*records::filetimeText(testing::TestInstallationShutdown)).toStdString());
    EXPECT_EQ(machine.value(u"last_shutdown_filetime").toInteger(),
              qint64(testing::TestInstallationShutdown));
    EXPECT_EQ(textOf(machine, u"time_zone"), "W. Europe Standard Time");
    EXPECT_EQ(textOf(machine, u"utc_offset"), "UTC+01:00");
    EXPECT_EQ(textOf(machine, u"active_utc_offset"), "UTC+02:00");
    for (const char* line : {"  product name: Windows 10 Pro\n", "  build: 19045.2364\n",
                             "  computer name: QUERNIX-TEST\n"})
        EXPECT_TRUE(told.text.out.contains(line)) << line << told.text.out.toStdString();

    std::map<QString, QString> files; // place -> file
    for (const QJsonObject& hive : recordsOf(told.records, "hive"))
        files[hive.value(u"place").toString()] = hive.value(u"file").toString();
    EXPECT_TRUE(files[QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM")].endsWith(u"/CONFIG/SYSTEM"));
    EXPECT_TRUE(files[QStringLiteral("HKEY_USERS\\.DEFAULT")].endsWith(u"/CONFIG/DEFAULT"));
    EXPECT_TRUE(
        files[u"HKEY_USERS\\"_qs + testing::TestInstallationAlice + u"_Classes"_qs].endsWith(
            u"/UsrClass.dat"));

    std::map<QString, QJsonObject> profiles;
    for (const QJsonObject& profile : recordsOf(told.records, "profile"))
        profiles[profile.value(u"sid").toString()] = profile;
    ASSERT_EQ(profiles.size(), 2u);
    const QJsonObject& alice = profiles[testing::TestInstallationAlice];
    const QJsonObject& bob = profiles[testing::TestInstallationBob];
    EXPECT_EQ(textOf(alice, u"user"), "alice");
    EXPECT_TRUE(alice.value(u"folder").toString().endsWith(u"/Users/alice"));
    EXPECT_EQ(textOf(bob, u"user"), "Bob");
    // alice's hive changed last; --user picks Bob.
    EXPECT_EQ(textOf(alice, u"shown_as"), "HKEY_CURRENT_USER");
    EXPECT_FALSE(bob.contains(u"shown_as"));
    const auto asked =
        jsonLines(runShell(dir.path(), u"$Q info --format jsonl --user bob ."_qs).out);
    for (const QJsonObject& profile : recordsOf(asked, "profile"))
        EXPECT_EQ(profile.contains(u"shown_as"),
                  profile.value(u"sid").toString() == testing::TestInstallationBob);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Each Wine file's architecture and newest key time, and its keys and values.
TEST(InfoTest, winePrefixTellsEachFile) {
    QTemporaryDir dir;
    writeFile(
        dir.filePath(u"system.reg"_qs),
        "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n"
        "[Software\\\\Old] 1600000000\n#time=1d0000000000000\n\"a\"=\"1\"\n\n"
        "[Software\\\\New] 1700000000\n#time=1da00000000000a\n\"b\"=\"2\"\n\"c\"=\"3\"\n");
    writeFile(
        dir.filePath(u"user.reg"_qs),
        "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
        "\n#arch=win32\n\n[Environment] 1700000000\n\"TEMP\"=\"x\"\n");
    const Info told = info(dir.path(), QStringLiteral("."));
    ASSERT_EQ(told.json.status, 0) << told.json.err.toStdString();
    std::map<QString, QJsonObject> files;
    for (const QJsonObject& file : recordsOf(told.records, "file"))
        files[QFileInfo(file.value(u"path").toString()).fileName()] = file;
    const QJsonObject& system = files[u"system.reg"_qs];
    EXPECT_EQ(textOf(system, u"arch"), "win64");
    EXPECT_EQ(system.value(u"newest_key_time_filetime").toInteger(), 0x1da00000000000a);
    EXPECT_EQ(system.value(u"values").toInteger(), 3);
    const QJsonObject& user = files[u"user.reg"_qs];
    EXPECT_EQ(textOf(user, u"arch"), "win32");
    EXPECT_EQ(user.value(u"values").toInteger(), 1);
    EXPECT_FALSE(user.contains(u"newest_key_time")); // no #time= line
    EXPECT_EQ(files[u"userdef.reg"_qs].value(u"state").toString(), u"missing");
}

TEST(InfoTest, sharedWinePrefixParses) {
    const QString prefix = QStringLiteral(QUERNIX_SHARED_FIXTURES "/wine-prefix");
    if (!QFileInfo(prefix + QStringLiteral("/system.reg")).exists())
        GTEST_SKIP() << "no shared Wine prefix at " << prefix.toStdString();
    const Info told = info(QDir::tempPath(), quoted(prefix));
    ASSERT_EQ(told.json.status, 0) << told.json.err.toStdString();
    for (const QJsonObject& file : recordsOf(told.records, "file")) {
        EXPECT_TRUE(file.contains(u"arch")) << file.value(u"path").toString().toStdString();
        EXPECT_TRUE(file.contains(u"newest_key_time"));
        EXPECT_GT(file.value(u"keys").toInteger(), 0);
    }
}

// A disk image's container and volumes, with the shadow copies of each.
TEST(InfoTest, diskImageTellsItsVolumes) {
    const QString image = QStringLiteral(QUERNIX_SHARED_FIXTURES "/images/vsstest.qcow2");
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << "no shared image at " << image.toStdString();
    const Info told = info(QDir::tempPath(), quoted(image));
    ASSERT_EQ(told.json.status, 0) << told.json.err.toStdString();
    const auto images = recordsOf(told.records, "disk_image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(textOf(images.front(), u"format"), "qcow2");
    const auto volumes = recordsOf(told.records, "volume");
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(textOf(volumes.front(), u"file_system"), "NTFS");
    EXPECT_EQ(volumes.front().value(u"snapshots").toArray().size(), 2);
    EXPECT_TRUE(told.text.out.contains("  volume 1:\n    offset: 0\n"))
        << told.text.out.toStdString();
}

struct ExportCase {
    const char* label;
    QByteArray bytes;
    const char* encoding;
    const char* header;
    int keys;
    int values;
};

QByteArray utf16(const QString& text) {
    return QByteArray("\xff\xfe") +
           QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

class InfoExportTest : public ::testing::TestWithParam<ExportCase> {};

TEST_P(InfoExportTest, tellsEncodingHeaderAndCounts) {
    const ExportCase& c = GetParam();
    QTemporaryDir dir;
    writeFile(dir.filePath(u"source.reg"_qs), c.bytes);
    const Info told = info(dir.path(), QStringLiteral("source.reg"));
    ASSERT_EQ(told.json.status, 0) << told.json.err.toStdString();
    ASSERT_EQ(told.records.size(), 1u);
    const QJsonObject& record = told.records.front();
    EXPECT_EQ(textOf(record, u"record"), "export");
    EXPECT_EQ(textOf(record, u"encoding"), c.encoding);
    EXPECT_EQ(textOf(record, u"header"), c.header);
    EXPECT_EQ(record.value(u"keys").toInteger(), c.keys);
    EXPECT_EQ(record.value(u"values").toInteger(), c.values);
}

const QString Version5 = u"Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_CURRENT_USER\\Software\\A]\r\n\"x\"=\"1\"\r\n@=dword:00000002\r\n"
                         "\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n\"y\"=hex:01\r\n"_qs;

INSTANTIATE_TEST_SUITE_P(
    Exports, InfoExportTest,
    ::testing::Values(
        ExportCase{"utf16", utf16(Version5), "UTF-16LE", "Windows Registry Editor Version 5.00", 3,
                   3},
        ExportCase{"utf8", Version5.toUtf8(), "UTF-8", "Windows Registry Editor Version 5.00", 3,
                   3},
        ExportCase{"regedit4",
                   "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n\n[-HKEY_CURRENT_USER\\A]\n",
                   "UTF-8", "REGEDIT4", 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

struct DamagedCase {
    const char* label;
    QByteArray bytes;
    const char* message; // a part of standard error
};

// "regf" and nothing else set, or, with `version`, a hive of format 1.5 whose bins are zeros.
QByteArray hiveStart(std::size_t size, bool version = false) {
    QByteArray bytes(qsizetype(size), '\0');
    bytes.replace(0, 4, "regf");
    if (version) {
        bytes[0x14] = 1;
        bytes[0x18] = 5;
        bytes[0x29] = 0x10; // 4,096 bytes of bins
    }
    return bytes;
}

class InfoDamagedTest : public ::testing::TestWithParam<DamagedCase> {};

// A file info cannot tell of ends with status 2 and a message naming it, never a crash; what
// it tells still parses.
TEST_P(InfoDamagedTest, toldPlainly) {
    const DamagedCase& c = GetParam();
    QTemporaryDir dir;
    writeFile(dir.filePath(u"damaged"_qs), c.bytes);
    const Info told = info(dir.path(), QStringLiteral("damaged ") + dir.filePath(u"damaged"_qs));
    EXPECT_EQ(told.json.status, 2);
    EXPECT_EQ(told.text.status, 2);
    EXPECT_TRUE(told.json.err.contains(c.message)) << told.json.err.toStdString();
    EXPECT_TRUE(told.json.err.contains("damaged")) << told.json.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, InfoDamagedTest,
    ::testing::Values(DamagedCase{"short", hiveStart(100), "too short for a hive's base block"},
                      DamagedCase{"oldVersion", hiveStart(8192),
                                  "format version 0.0 is not supported"},
                      DamagedCase{"noBins", hiveStart(8192, true), "unusable"},
                      DamagedCase{"noSource", "nothing a registry holds", "quernix:"}),
    [](const auto& info) { return std::string(info.param.label); });

// Every shared hive, damaged ones included: told without a crash, each JSON line whole.
TEST(InfoTest, everySharedHiveIsToldOrRefused) {
    SKIP_WITHOUT_FIXTURES();
    QTemporaryDir dir;
    QStringList placed;
    for (const QString& name : testing::sharedHives().entryList(QDir::Files)) {
        if (name.contains(QStringLiteral(".LOG")) || name == u"PROVENANCE.md")
            continue;
        const QString target = dir.filePath(name.endsWith(u".xz") ? name.chopped(3) : name);
        if (testing::placeFixture(name, target))
            placed << quoted(target);
    }
    const auto run = runShell(dir.path(), u"$Q info --format jsonl "_qs + placed.join(u' '));
    ASSERT_NE(run.status, -1);
    EXPECT_TRUE(run.status == 0 || run.status == 2) << run.status;
    const auto records = jsonLines(run.out);
    EXPECT_GE(recordsOf(records, "hive").size(), std::size_t(placed.size()) / 2);
}

} // namespace
} // namespace quernix
