// The built program's export and find commands: no display needed, grep's exit statuses, and
// output that cannot be written.
#include "tests/commands/completion.h"
#include "tests/support/shell_run.h"
#include "tests/support/test_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

// An export of a few hundred kilobytes, more than a pipe holds, with non-ASCII names.
QByteArray sourceExport() {
    QByteArray text = "Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_CURRENT_USER\\Software\\Gr\xc3\xbc\xc3\x9f"
                      "e]\r\n\"Gr\xc3\xb6\xc3\x9f"
                      "e\"=\"\xe2\x82\xac\"\r\n";
    for (int key = 0; key < 2000; ++key)
        text += "\r\n[HKEY_LOCAL_MACHINE\\Software\\Bulk\\Key" + QByteArray::number(key) +
                "]\r\n\"Data\"=hex:" + QByteArray(40, 'a').toHex(',') + "\r\n";
    return text;
}

using testing::ShellRun;

// $Q stands for the program, with no display of any kind in the environment.
ShellRun runShell(const QString& dir, const QString& command) {
    return testing::runShell(dir, QStringLiteral(QUERNIX_PROGRAM), command);
}

struct CommandCase {
    const char* label;
    // Run in a folder holding source.reg (and a copy named export); $Q is the program.
    const char* command;
    // (damaged.reg is source.reg with a malformed line among its first keys)
    int status;
    const char* out; // a part of standard output, or nullptr
    const char* err; // a part of standard error, or nullptr
};

const CommandCase commandCases[] = {
    {"export of a key", "$Q export --utf8 --key 'hkcu\\SOFTWARE\\grüße' source.reg", 0,
     "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Grüße]\n"
     "\"Größe\"=\"€\"\n\n",
     nullptr},
    {"export in UTF-16", "$Q export source.reg | head -c 4 | od -An -tx1", 0, " ff fe 57 00",
     nullptr},
    // A terminal shows no UTF-16: it gets UTF-8 (the terminal turns LF into CR LF).
    {"export on a terminal",
     "script -qec \"$Q export --key 'hkcu\\\\SOFTWARE\\\\grüße' source.reg\" /dev/null", 0,
     "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Grüße]\r\n"
     "\"Größe\"=\"€\"\r\n",
     nullptr},
    {"diff on a terminal",
     "printf 'REGEDIT4\\n\\n[HKEY_CURRENT_USER\\\\T]\\n' > t.reg;"
     " script -qec \"$Q diff t.reg source.reg\" /dev/null; echo \"ended with $?\"",
     0, "\r\n\r\n[-HKEY_CURRENT_USER\\T]\r\n", nullptr},
    {"export in UTF-8 to a .reg file", "$Q export --utf8 -o out.reg source.reg", 0, nullptr,
     "quernix: warning: out.reg: written in UTF-8 (--utf8), which regedit and Wine's regedit "
     "read as the ANSI code page: it does not import as it is; leave out --utf8 for a file to "
     "import\n"},
    {"export in UTF-8 to standard output led to a .REG file",
     "$Q export --utf8 source.reg > out.REG", 0, nullptr, "/out.REG: written in UTF-8 (--utf8)"},
    // Once, and only where the name says the file is one to import.
    {"export in UTF-8 warned of once",
     "$Q export --utf8 -o out.reg source.reg 2>&1 | grep -c 'written in UTF-8'", 0, "1\n", nullptr},
    {"export in UTF-8 to other files and pipes",
     "{ $Q export --utf8 -o out.txt source.reg; $Q export --utf8 source.reg | cat > out.reg;"
     " $Q export -o out.reg source.reg; } 2> err.txt; [ -s err.txt ] || echo quiet",
     0, "quiet", nullptr},
    {"export of a missing key", "$Q export --key 'HKCU\\Nowhere' source.reg", 2, nullptr,
     "no key HKCU\\Nowhere"},
    {"export to a file", "$Q export -o out.reg source.reg && $Q find Größe out.reg", 0,
     "HKEY_CURRENT_USER\\\\Software\\\\Grüße\tGröße\t€", nullptr},
    {"find of value data", "$Q find --data € source.reg", 0,
     "HKEY_CURRENT_USER\\\\Software\\\\Grüße\tGröße\t€\n", nullptr},
    {"find as JSON Lines", "$Q find --format jsonl --data € source.reg", 0,
     "{\"record\":\"value\",\"path\":\"HKEY_CURRENT_USER\\\\Software\\\\Grüße\",\"source\":"
     "\"source.reg\",\"name\":\"Größe\",\"type\":\"REG_SZ\",\"type_code\":1,\"data\":\"€\","
     "\"bytes\":\"rCAAAA==\"}\n",
     nullptr},
    {"find as CSV", "$Q find --format csv --keys KEY1999 source.reg", 0,
     "record,path,source,last_written,filetime,class,owner,group,sddl,name,type,type_code,data,"
     "bytes\r\nkey,HKEY_LOCAL_MACHINE\\Software\\Bulk\\Key1999,source.reg,,,,,,,,,,,\r\n",
     nullptr},
    {"find of a key name", "$Q find --keys KEY1999 source.reg", 0,
     "HKEY_LOCAL_MACHINE\\\\Software\\\\Bulk\\\\Key1999\n", nullptr},
    {"find of nothing", "$Q find 'occurs nowhere' source.reg", 1, nullptr, nullptr},
    // One match a line, its three fields apart, a backslash told from a line break.
    {"find of names and data holding TABs, backslashes and line breaks",
     "printf 'Windows Registry Editor Version 5.00\\n\\n[HKEY_CURRENT_USER\\\\T]\\n"
     "\"tab\"=\"a\\tb\"\\n\"bsn\"=\"C:\\\\\\\\new\"\\n\"nl\"=hex(1):41,00,0a,00,42,00,00,00\\n"
     "\"na\\tme\"=\"x\"\\n' > t.reg; $Q find --data --regex . t.reg",
     0,
     "HKEY_CURRENT_USER\\\\T\ttab\ta\\tb\nHKEY_CURRENT_USER\\\\T\tbsn\tC:\\\\new\n"
     "HKEY_CURRENT_USER\\\\T\tnl\tA\\nB\nHKEY_CURRENT_USER\\\\T\tna\\tme\tx\n",
     nullptr},
    {"find in a missing source", "$Q find x missing.reg", 2, nullptr, "missing.reg"},
    // Every command tells an error in one shape, naming itself and then the file.
    {"every command with a missing source",
     "for c in export 'find x' 'diff missing.reg' timeline info recover; do"
     " $Q $c missing.reg 2>&1 | cut -d: -f1,2; done",
     0,
     "quernix export: missing.reg\nquernix find: missing.reg\nquernix diff: missing.reg\n"
     "quernix timeline: missing.reg\nquernix info: missing.reg\nquernix recover: missing.reg\n",
     nullptr},
    {"find with a wrong regex", "$Q find --regex 'a(' source.reg", 2, nullptr,
     "regular expression"},
    {"find with a back-reference", "$Q find --regex '(a)\\1' source.reg", 2, nullptr, "\\1"},
    // Patterns that make a backtracking engine give up, over data that they match.
    {"find with a nested star",
     "printf 'REGEDIT4\\n\\n[HKEY_CURRENT_USER\\\\T]\\n\\\"v\\\"=\\\"%s\\\"\\n'"
     " 'winex11.drv;winemac.drv;user32;gdi32;advapi32;kernel32' > t.reg;"
     " $Q find --data --regex '(.*)*x' t.reg",
     0, "HKEY_CURRENT_USER\\\\T\tv\twinex11.drv;", nullptr},
    {"find with alternatives alike over a long value",
     "printf 'REGEDIT4\\n\\n[HKEY_CURRENT_USER\\\\T]\\n\\\"v\\\"=\\\"%sb\\\"\\n'"
     " \"$(head -c 20000 /dev/zero | tr '\\0' a)\" > t.reg; $Q find --data --regex '(a|a)+b$' "
     "t.reg",
     0, "HKEY_CURRENT_USER\\\\T\tv\taaaa", nullptr},
    {"find with a wrong option", "$Q find --bogus x source.reg", 2, nullptr,
     "quernix find: unknown option --bogus (see quernix find --help)\n"},
    {"export with options unknown", "$Q export -z --bogus source.reg", 2, nullptr,
     "quernix export: unknown options -z, --bogus (see quernix export --help)\n"},
    {"diff without a value", "$Q diff source.reg damaged.reg --user", 2, nullptr,
     "quernix diff: --user needs a value (see quernix diff --help)\n"},
    {"export with a value where none goes", "$Q export --no-logs=yes source.reg", 2, nullptr,
     "quernix export: --no-logs takes no value (see quernix export --help)\n"},
    {"find without a pattern", "$Q find", 2, nullptr, "PATTERN"},
    {"export for an empty user", "$Q export --user= source.reg", 2, nullptr,
     "quernix export: --user is empty; give a user's folder name or SID (see quernix export "
     "--help)"},
    {"find for an empty user", "$Q find --user '' x source.reg", 2, nullptr,
     "quernix find: --user is empty; give a user's folder name or SID (see quernix find --help)"},
    {"diff for an empty user", "$Q diff --user= source.reg damaged.reg", 2, nullptr,
     "quernix diff: --user is empty; give a user's folder name or SID (see quernix diff --help)"},
    {"a source named like a command", "$Q find --keys Key1999 ./export", 0, "Key1999", nullptr},
    // Names that are no UTF-8 (a Latin-1 byte) open and are written as the bytes they are.
    {"export between names that are no UTF-8",
     "n=$(printf 'sam\\351.reg'); o=$(printf 'out\\351.reg'); cp source.reg \"$n\";"
     " $Q export -o \"$o\" \"$n\" && $Q find --keys Key1999 \"$o\"; s=$?; rm -f \"$n\" \"$o\";"
     " exit $s",
     0, "HKEY_LOCAL_MACHINE\\\\Software\\\\Bulk\\\\Key1999\n", nullptr},
    // The dynamic loader tells every library it loads: the commands load no window system, and
    // no disk-image library for a source that is no image (tests/image has the other sources).
    {"the commands load no window system",
     "for c in '--version' '--help' 'export source.reg' 'find x source.reg' 'diff source.reg "
     "export'; do LD_DEBUG=files $Q $c 2>&1 >/dev/null | grep -E "
     "'file=.*(Qt6Gui|Qt6Widgets|libxcb|libX11|libGL|libEGL|quernix-window|quernix-image|libtsk|"
     "libewf|libqcow|libvhdi|libvshadow|libcurl)' && exit 1; done; exit 0",
     0, nullptr, nullptr},
    {"help names the program as installed", "$Q export --help", 0,
     "Usage: quernix export [options]", nullptr},
    {"help with Qt's options is the same help", "$Q export --help-all", 0,
     "Usage: quernix export [options]", nullptr},
    {"a source damaged part way", "$Q export --utf8 damaged.reg", 0,
     "[HKEY_LOCAL_MACHINE\\Software\\Bulk\\Key1999]", "damaged.reg:7: neither a [key]"},
    {"export through a full disk", "$Q export source.reg > /dev/full", 2, nullptr,
     "cannot write standard output: No space left on device"},
    {"export through a closed pipe",
     "$Q export source.reg | head -c 1 > /dev/null; exit ${PIPESTATUS[0]}", 2, nullptr,
     "the reader closed the pipe"},
    // As grep under head: quiet, and 0 as something matched.
    {"find through a closed pipe",
     "$Q find '' source.reg 2> err.txt | head -c 1 > /dev/null; s=${PIPESTATUS[0]};"
     " [ -s err.txt ] || echo quiet; exit $s",
     0, "quiet", nullptr},
    {"find of one key", "$Q find --key 'hkcu\\SOFTWARE' Grüße source.reg", 0,
     "HKEY_CURRENT_USER\\\\Software\\\\Grüße\n", nullptr},
    {"find of one key leaves out the rest",
     "$Q find --keys --key 'HKLM\\Software\\Bulk\\Key1999'"
     " Key source.reg | wc -l",
     0, "1\n", nullptr},
    {"find of a missing key", "$Q find --key 'HKCU\\Nowhere' x source.reg", 2, nullptr,
     "no key HKCU\\Nowhere in the sources"},
    // big.reg, whose export fills more than the writer's buffer and a pipe, is cut to nothing
    // while the export waits on the pipe, most values still to be read from the mapped file:
    // they are left out with a warning, not a bus error.
    {"export of a file cut short meanwhile",
     "{ cat source.reg; for i in $(seq 9); do tail -n +2 source.reg | sed s/Bulk/Bulk$i/; done; }"
     " > big.reg; mkfifo out; $Q export --utf8 big.reg > out & q=$!; exec 3< out;"
     " head -c 1 <&3 > /dev/null; truncate -s 0 big.reg; cat <&3 > /dev/null; wait $q",
     0, nullptr, "big.reg: changed on disk after it was opened"},
    // A file may grow to 64 KiB here; the export is larger, so writing it fails part way.
    {"export to a file that cannot grow",
     "trap '' XFSZ; ulimit -f 64; $Q export -o out.reg source.reg; s=$?;"
     " echo \"[$(ls -A | sort | tr '\\n' ' ')]\"; exit $s",
     2, "[damaged.reg export source.reg ]", "out.reg: File too large"},
};

class Command : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Command, RunsWithoutADisplay) {
    const CommandCase& c = GetParam();
    QTemporaryDir dir;
    for (const char* name : {"source.reg", "export", "damaged.reg"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes = sourceExport();
        // A line of the damaged copy is broken part way through the file.
        if (QByteArray(name) == "damaged.reg")
            bytes.insert(bytes.indexOf("\"Data\""), "broken line\r\n");
        file.write(bytes);
    }
    const ShellRun ran = runShell(dir.path(), QString::fromUtf8(c.command));
    EXPECT_EQ(ran.status, c.status) << ran.err.toStdString();
    if (c.out) {
        EXPECT_TRUE(ran.out.contains(c.out)) << ran.out.left(2000).toStdString();
    }
    if (c.err) {
        EXPECT_TRUE(ran.err.contains(c.err)) << ran.err.toStdString();
    }
    if (c.status == 1) {
        EXPECT_TRUE(ran.out.isEmpty()) << ran.out.left(2000).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Command, ::testing::ValuesIn(commandCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

struct CompletionCase {
    const char* label;
    const char* line; // the command line typed so far
    const char* offered;
};

const CompletionCase completionCases[] = {
    {"commands", "quernix ex", "export"},
    {"the window's options", "quernix --v", "--version --volume"},
    {"the image choices", "quernix diff --s", "--snapshot"},
    {"export's options", "quernix export --u", "--utf8 --user"},
    {"find's options", "quernix find --ma", "--match-case"},
    {"roots for a key", "quernix export --key HKEY_CU", "HKEY_CURRENT_USER HKEY_CURRENT_CONFIG"},
    {"sources", "quernix find x sou", "source.reg"},
    {"the diff command", "quernix di", "diff"},
    {"diff's options", "quernix diff --u", "--utf8 --user"},
    {"diff's key", "quernix diff --key HKEY_L", "HKEY_LOCAL_MACHINE"},
    {"find's key", "quernix find --key HKEY_U", "HKEY_USERS"},
    {"diff's sources", "quernix diff source.reg sou", "source.reg"},
};

class Completion : public ::testing::TestWithParam<CompletionCase> {};

// A real hive whose key names hold a line break and a NUL: one line a match, the break escaped.
TEST(FindOfARealHive, PrintsKeyNamesWithLineBreaksOnALineEach) {
    const QString hive = QStringLiteral(QUERNIX_SHARED_FIXTURES "/hives/yarp-bogus-key-names");
    if (!QFile::exists(hive))
        GTEST_SKIP() << "no fixture hive at " << hive.toStdString();
    QTemporaryDir dir;
    const ShellRun ran =
        runShell(dir.path(), QStringLiteral("$Q find --keys testn '%1'").arg(hive));
    EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
    const QList<QByteArray> lines = ran.out.split('\n');
    ASSERT_EQ(lines.size(), 3) << ran.out.toStdString(); // two matches and the end
    EXPECT_EQ(lines[0].toStdString(),
              "HKEY_LOCAL_MACHINE\\\\yarp-bogus-key-names\\\\testnew\\r\\nne");
    EXPECT_TRUE(lines[1].startsWith("HKEY_LOCAL_MACHINE\\\\yarp-bogus-key-names\\\\testnu"));
    EXPECT_TRUE(lines[2].isEmpty());
}

TEST_P(Completion, OffersWhatFits) {
    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("source.reg"))).open(QIODevice::WriteOnly);
    const auto offered = testing::completionsOf(dir.path(), QLatin1String(GetParam().line));
    if (!offered)
        GTEST_SKIP() << "bash-completion is not installed";
    QStringList expected = QString::fromUtf8(GetParam().offered).split(u' ');
    expected.sort();
    EXPECT_EQ(offered->join(u' '), expected.join(u' '));
}

INSTANTIATE_TEST_SUITE_P(Cases, Completion, ::testing::ValuesIn(completionCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

} // namespace
} // namespace quernix
