// The built program's diff as JSON Lines: a record for each key and value added, removed or
// changed, with both sides.
#include "tests/support/shell_run.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

// ASSERT_TRUE returns from the function it stands in, so it needs a void one and ends only this
// helper: after a failed write the test still goes on to run diff. The QFile closes on return,
// which flushes the bytes before the program reads them.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

TEST(DiffRecords, NameEachChangeWithBothSides) {
    QTemporaryDir dir;
    // Between the two files x goes from 1 to 2, gone and the key Old are only in the first, and
    // new and the key Added, with its value v, only in the second.
    writeFile(dir.filePath(u"old.reg"_qs), "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n"
                                           "\"gone\"=\"g\"\n\n[HKEY_CURRENT_USER\\A\\Old]\n");
    writeFile(dir.filePath(u"new.reg"_qs), "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"2\"\n"
                                           "\"new\"=\"n\"\n\n[HKEY_CURRENT_USER\\A\\Added]\n"
                                           "\"v\"=\"a\"\n");
    const auto ran = testing::runShell(dir.path(), QStringLiteral(QUERNIX_PROGRAM),
                                       u"$Q diff --format jsonl old.reg new.reg"_qs);
    // Status 1 tells that the sources differ.
    EXPECT_EQ(ran.status, 1) << ran.err.toStdString();
    const char* const sz = R"("type":"REG_SZ","type_code":1)";
    // A's key record comes before those of its values, which run removed, changed, added, although
    // old.reg lists x before gone. An added record has only "new" and a removed one only "old".
    // The bytes are Base64 of the stored UTF-16LE data with its terminator: "g" is 67 00 00 00,
    // hence ZwAAAA==.
    const std::string expected =
        std::string(R"({"record":"key","change":"changed","path":"HKEY_CURRENT_USER\\A",)") +
        R"("old":{"source":"old.reg"},"new":{"source":"new.reg"}})"
        "\n" +
        R"({"record":"value","change":"removed","path":"HKEY_CURRENT_USER\\A","name":"gone",)" +
        R"("old":{"name":"gone",)" + sz +
        R"(,"data":"g","bytes":"ZwAAAA=="}})"
        "\n" +
        R"({"record":"value","change":"changed","path":"HKEY_CURRENT_USER\\A","name":"x",)" +
        R"("old":{"name":"x",)" + sz + R"(,"data":"1","bytes":"MQAAAA=="},"new":{"name":"x",)" +
        sz +
        R"(,"data":"2","bytes":"MgAAAA=="}})"
        "\n" +
        R"({"record":"value","change":"added","path":"HKEY_CURRENT_USER\\A","name":"new",)" +
        R"("new":{"name":"new",)" + sz +
        R"(,"data":"n","bytes":"bgAAAA=="}})"
        "\n" +
        R"({"record":"key","change":"added","path":"HKEY_CURRENT_USER\\A\\Added",)" +
        R"("new":{"source":"new.reg"}})"
        "\n" +
        R"({"record":"value","change":"added","path":"HKEY_CURRENT_USER\\A\\Added","name":"v",)" +
        R"("new":{"name":"v",)" + sz +
        R"(,"data":"a","bytes":"YQAAAA=="}})"
        "\n" +
        R"({"record":"key","change":"removed","path":"HKEY_CURRENT_USER\\A\\Old",)" +
        R"("old":{"source":"old.reg"}})"
        "\n";
    // Compared whole, so the order of records and fields and the final line feed count too.
    EXPECT_EQ(ran.out.toStdString(), expected);
    // The summary goes to standard error, leaving standard output to the records. The two values
    // added are new in A and v in Added.
    EXPECT_NE(ran.err.indexOf("keys 1 added, 1 removed, 1 changed; values 2 added, 1 removed, 1 "
                              "changed"),
              -1)
        << ran.err.toStdString();
}

} // namespace
} // namespace quernix
