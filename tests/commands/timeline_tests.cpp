// The built program's timeline: oldest first, each stored key once at its stored place, times
// exactly as stored, and what it does with times that are no dates and with wrong options.
#include "tests/support/hive_writer.h"
#include "tests/support/shell_run.h"
#include "tests/support/test_names.h"
#include "tests/support/utf16.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

// FILETIMEs of 2020-01-01, -02 and -03T10:00 UTC.
constexpr std::uint64_t NewYear = 132223104000000000;
// A FILETIME counts units of 100 ns, so this is NewYear plus one day of 864000000000.
constexpr std::uint64_t SecondDay = 132223968000000000;
// Not at midnight, so that a date-time given to --until can fall exactly on it. In the body file
// it appears in Unix seconds, as 1578045600.
constexpr std::uint64_t ThirdDay = 132225192000000000;

// A SYSTEM hive whose control set shows as CurrentControlSet too, with a time on each key, two
// of them no dates.
QByteArray systemHive() {
    // The length is passed because the bytes contain zeros; without it the array would end after
    // the first byte. It is the DWORD 1 in little-endian order, which makes ControlSet001 the
    // current control set.
    const QByteArray one("\x01\0\0\0", 4);
    testing::TreeKey root{
        u"ROOT"_qs,
        {{u"Select"_qs, {}, {{u"Current"_qs, regtype::Dword, one}}},
         {u"ControlSet001"_qs,
          {{u"Control"_qs, {}, {}}, {u"Hardware Profiles"_qs, {{u"0001"_qs, {}, {}}}, {}}},
          {}}},
        {}};
    testing::WriteOptions options;
    options.embeddedName = u"\\??\\C:\\Windows\\System32\\config\\SYSTEM"_qs;
    // The empty path is the hive's root, shown as HKEY_LOCAL_MACHINE\SYSTEM.
    options.stored[QString()] = {SecondDay, {}, {}};
    // 5000000 units of 100 ns are half a second, which gives the cases a fraction to print and to
    // filter by.
    options.stored[u"\\Select"_qs] = {NewYear + 5000000, {}, {}};
    options.stored[u"\\ControlSet001"_qs] = {ThirdDay, {}, {}};
    // 0 is one of the two times that are no dates. It still sorts as a number, so Control comes
    // first in the timeline.
    options.stored[u"\\ControlSet001\\Control"_qs] = {0, {}, {}};
    // The same time as its parent key, so the expected output also fixes the order of a tie:
    // ControlSet001 before Hardware Profiles.
    options.stored[u"\\ControlSet001\\Hardware Profiles"_qs] = {ThirdDay, {}, {}};
    // Some 9500 years after 1601 and so past the year 9999. The number is printed raw and sorts
    // last.
    options.stored[u"\\ControlSet001\\Hardware Profiles\\0001"_qs] = {3000000000000000000, {}, {}};
    return testing::writeHive(root, options).bytes;
}

// A Wine prefix: keys with #time= lines, keys Wine only implies, and a name mactime must not
// split.
const char* const SystemReg = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                              "#arch=win64\n\n"
                              "[Software\\\\Vendor] 1577880000\n#time=1d5c09afe39e000\n"
                              "#class=\"Vendor class\"\n\"v\"=\"x\"\n\n"
                              "[Software\\\\Vendor\\\\Implied\\\\a|b%c] 1577880000\n"
                              "#time=1d5c09afe39e001\n";

// Unlike in the recover tables, out is always the whole of standard output. An empty string
// demands that nothing was printed, while nullptr leaves the stream unchecked.
struct TimelineCase {
    const char* label;
    const char* command; // run in a folder holding SYSTEM, prefix/ and keys.reg; $Q the program
    int status;
    const char* out; // all of standard output, or nullptr
    const char* err; // a part of standard error, or nullptr
};

// In the commands, 2>&1 >/dev/null sends the warnings down the pipe and drops the timeline; the
// order of the two matters. Unquoted keys need their backslashes doubled for the shell, and
// single-quoted ones do not. The 9 CSV lines are a header, 6 keys of SYSTEM and 2 of the prefix.
const TimelineCase timelineCases[] = {
    {"oldest first each key once", "$Q timeline SYSTEM", 0,
     "0  HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\n"
     "2020-01-01T00:00:00.5000000Z  HKEY_LOCAL_MACHINE\\SYSTEM\\Select\n"
     "2020-01-02T00:00:00.0000000Z  HKEY_LOCAL_MACHINE\\SYSTEM\n"
     "2020-01-03T10:00:00.0000000Z  HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\n"
     "2020-01-03T10:00:00.0000000Z  HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Hardware Profiles\n"
     "3000000000000000000  HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Hardware Profiles\\0001\n",
     "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control: its last-write time (FILETIME 0) lies "
     "before 1601-01-02 or after 9999; given as the raw FILETIME"},
    {"a time after 9999 is warned about", "$Q timeline SYSTEM 2>&1 >/dev/null | grep -c FILETIME",
     0, "2\n", nullptr},
    {"csv with its source", "$Q timeline --format csv --since 2020-01-02 SYSTEM | head -2", 0,
     "time,path,source\r\n2020-01-02T00:00:00.0000000Z,HKEY_LOCAL_MACHINE\\SYSTEM,SYSTEM\r\n",
     nullptr},
    {"since inclusive until exclusive",
     "$Q timeline --since 2020-01-02 --until 2020-01-03T10:00:00Z SYSTEM", 0,
     "2020-01-02T00:00:00.0000000Z  HKEY_LOCAL_MACHINE\\SYSTEM\n", nullptr},
    {"times to the 100 ns",
     "$Q timeline --since 2020-01-01T00:00:00.5Z --until 2020-01-01T00:00:00.5000001Z SYSTEM", 0,
     "2020-01-01T00:00:00.5000000Z  HKEY_LOCAL_MACHINE\\SYSTEM\\Select\n", nullptr},
    {"jsonl for timesketch", "$Q timeline --format jsonl --key 'hklm\\system\\select' SYSTEM", 0,
     "{\"record\":\"key\",\"path\":\"HKEY_LOCAL_MACHINE\\\\SYSTEM\\\\Select\",\"source\":"
     "\"SYSTEM\","
     "\"last_written\":\"2020-01-01T00:00:00.5000000Z\",\"filetime\":132223104005000000,"
     "\"datetime\":\"2020-01-01T00:00:00.5000000Z\",\"timestamp_desc\":\"Key last written\","
     "\"message\":\"HKEY_LOCAL_MACHINE\\\\SYSTEM\\\\Select\"}\n",
     nullptr},
    {"jsonl of a time that is no date",
     "$Q timeline --format jsonl --key 'HKLM\\SYSTEM\\ControlSet001\\Control' SYSTEM", 0,
     "{\"record\":\"key\",\"path\":\"HKEY_LOCAL_MACHINE\\\\SYSTEM\\\\ControlSet001\\\\Control\","
     "\"source\":\"SYSTEM\",\"filetime\":0,\"timestamp_desc\":\"Key last written\","
     "\"message\":\"HKEY_LOCAL_MACHINE\\\\SYSTEM\\\\ControlSet001\\\\Control\"}\n",
     "given as the raw FILETIME"},
    {"bodyfile leaves out what is no date",
     "$Q timeline --format bodyfile --key HKLM\\\\SYSTEM\\\\ControlSet001 SYSTEM", 0,
     "0|HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001|0|0|0|0|0|0|1578045600|0|0\n"
     "0|HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Hardware Profiles|0|0|0|0|0|0|1578045600|0|0\n",
     "left out of the body file"},
    {"bodyfile names escaped as mactime decodes them",
     "$Q timeline --format bodyfile prefix 2>/dev/null | cut -d'|' -f2", 0,
     "HKEY_LOCAL_MACHINE\\Software\\Vendor\n"
     "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Implied\\a%7Cb%25c\n",
     nullptr},
    {"sources side by side, implied keys counted",
     "$Q timeline --format csv prefix SYSTEM | grep -c ,", 0, "9\n",
     "quernix timeline: 3 keys without a stored time left out\n"},
    {"sources side by side keep their paths",
     "$Q timeline --format csv prefix SYSTEM 2>/dev/null | cut -d, -f2,3", 0,
     "path,source\r\n"
     "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control,SYSTEM\r\n"
     "HKEY_LOCAL_MACHINE\\SYSTEM\\Select,SYSTEM\r\n"
     "HKEY_LOCAL_MACHINE\\Software\\Vendor,prefix/system.reg\r\n"
     "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Implied\\a|b%c,prefix/system.reg\r\n"
     "HKEY_LOCAL_MACHINE\\SYSTEM,SYSTEM\r\n"
     "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001,SYSTEM\r\n"
     "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Hardware Profiles,SYSTEM\r\n"
     "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Hardware Profiles\\0001,SYSTEM\r\n",
     nullptr},
    {"an export stores no times", "$Q timeline keys.reg", 0, "",
     "quernix timeline: 2 keys without a stored time left out\n"},
    {"wrong since", "$Q timeline --since 2020-02-30 SYSTEM", 2, "",
     "--since 2020-02-30: not an ISO 8601 date or date-time in UTC"},
    {"wrong until", "$Q timeline --until tomorrow SYSTEM", 2, "", "--until tomorrow"},
    {"an offset is no UTC", "$Q timeline --since 2020-01-01T10:00:00+01:00 SYSTEM", 2, "",
     "not an ISO 8601"},
    {"wrong format", "$Q timeline --format xml SYSTEM", 2, "", "--format xml"},
    {"key in no source", "$Q timeline --key HKLM\\\\Nowhere SYSTEM", 2, "", "no key HKLM\\Nowhere"},
    {"user without an installation", "$Q timeline --user alice SYSTEM", 2, "",
     "only a Windows installation has users"},
};

class Timeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(Timeline, Runs) {
    QTemporaryDir dir;
    QFile hive(dir.filePath(u"SYSTEM"_qs));
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly) && hive.write(systemHive()) > 0);
    // Closed by hand, as the QFile lives until the test ends and its buffered bytes must be on
    // disk before the program runs. The same goes for the two files below.
    hive.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"prefix"_qs));
    QFile system(dir.filePath(u"prefix/system.reg"_qs));
    // Written up to its terminating zero, as it is a plain C string. Its two #time= values are one
    // unit of 100 ns apart, which fixes Vendor ahead of the key below it.
    ASSERT_TRUE(system.open(QIODevice::WriteOnly) && system.write(SystemReg) > 0);
    system.close();
    QFile keys(dir.filePath(u"keys.reg"_qs));
    ASSERT_TRUE(keys.open(QIODevice::WriteOnly) &&
                keys.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"x\"\n") > 0);
    keys.close();
    // Running inside the folder keeps the source names relative, so the expected text can say
    // SYSTEM or prefix/system.reg whatever the temporary folder is called.
    const auto ran = testing::runShell(dir.path(), QStringLiteral(QUERNIX_PROGRAM),
                                       QString::fromUtf8(GetParam().command));
    EXPECT_EQ(ran.status, GetParam().status) << ran.err.toStdString();
    // Tests the pointer, not the text: the cases with "" enter here and require empty output.
    if (GetParam().out) {
        EXPECT_EQ(ran.out.toStdString(), GetParam().out);
    }
    if (GetParam().err) {
        // A part is enough, since a case quotes only the telling piece of a message.
        EXPECT_NE(ran.err.toStdString().find(GetParam().err), std::string::npos)
            << ran.err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Timeline, ::testing::ValuesIn(timelineCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

} // namespace
} // namespace quernix
