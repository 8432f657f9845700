// export -o and diff -o ended by a signal part way: the temporary file beside the target goes,
// the target stays as it was, and the program ends by the signal.
#include "tests/support/hive_writer.h"
#include "tests/support/shell_run.h"
#include "tests/support/test_names.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace quernix {
namespace {

// A hive whose every key holds two values named alike but for letter case: writing it warns
// once a key, so many warnings that a reader of standard error who never reads holds the
// command up part way through its output.
QByteArray twinValuesHive() {
    testing::TreeKey root{QStringLiteral("ROOT"), {}, {}};
    for (int i = 0; i < 2000; ++i)
        root.subkeys.push_back({QStringLiteral("Key%1").arg(i),
                                {},
                                {Value{QStringLiteral("v"), regtype::Dword, QByteArray(4, '\1')},
                                 Value{QStringLiteral("V"), regtype::Dword, QByteArray(4, '\2')}}});
    return testing::writeHive(root).bytes;
}

struct InterruptCase {
    const char* label;
    const char* command; // writes out.reg; run in a folder holding twins.hive and empty.reg
    int signal;
    bool ignored; // the command runs with the signal ignored, and so goes on to the end
};

const InterruptCase interruptCases[] = {
    {"export ended by SIGINT", "$Q export -o out.reg twins.hive", SIGINT, false},
    {"export ended by SIGTERM", "$Q export -o out.reg twins.hive", SIGTERM, false},
    {"export ended by SIGHUP", "$Q export -o out.reg twins.hive", SIGHUP, false},
    {"diff ended by SIGINT", "$Q diff -o out.reg empty.reg twins.hive", SIGINT, false},
    {"diff ended by SIGTERM", "$Q diff -o out.reg empty.reg twins.hive", SIGTERM, false},
    {"diff ended by SIGHUP", "$Q diff -o out.reg empty.reg twins.hive", SIGHUP, false},
    {"export under nohup", "nohup $Q export -o out.reg twins.hive", SIGHUP, true},
};

class Interrupted : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupted, LeavesNoTemporaryFile) {
    const InterruptCase& c = GetParam();
    QTemporaryDir dir;
    const auto save = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QLatin1String(name)));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(save("twins.hive", twinValuesHive()));
    ASSERT_TRUE(save("empty.reg", "Windows Registry Editor Version 5.00\n"));
    ASSERT_TRUE(save("out.reg", "as it was"));
    // Job control keeps SIGINT for a command started in the background. Standard error goes to
    // a FIFO that is not read until the signal is sent, so the command waits on its warnings
    // with its temporary file open until then.
    const QString script =
        QStringLiteral("set -m; mkfifo err; %1 2> err & q=$!; exec 3< err; "
                       "until ls -A | grep -q '^\\.out\\.reg\\.'; do"
                       " kill -0 $q 2> /dev/null || break; sleep 0.01; done; "
                       "kill -%2 $q; cat <&3 > /dev/null & wait $q; s=$?; "
                       "echo \"[$(ls -A | sort | tr '\\n' ' ')]"
                       " $(grep -qx 'as it was' out.reg && echo untouched || echo written)\"; "
                       "exit $s")
            .arg(QLatin1String(c.command))
            .arg(c.signal);
    const testing::ShellRun ran =
        testing::runShell(dir.path(), QStringLiteral(QUERNIX_PROGRAM), script);
    EXPECT_EQ(ran.status, c.ignored ? 0 : 128 + c.signal) << ran.err.toStdString();
    EXPECT_EQ(ran.out.toStdString(), std::string("[empty.reg err out.reg twins.hive ] ") +
                                         (c.ignored ? "written\n" : "untouched\n"))
        << ran.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, Interrupted, ::testing::ValuesIn(interruptCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

} // namespace
} // namespace quernix
