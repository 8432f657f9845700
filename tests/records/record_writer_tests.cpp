// The records of a small hive, line for line, in both formats.
#include "registry/hive/hive_file.h"
#include "registry/records/record_tree.h"
#include "tests/support/hive_writer.h"
#include "tests/support/memory_sink.h"
#include "tests/support/security_writer.h"
#include "tests/support/utf16.h"

#include <gtest/gtest.h>

namespace quernix::records {
namespace {

using testing::utf16z;

// A root with everything a hive stores about a key, a value of each kind of data, and a subkey
// whose name needs quoting in CSV and whose time is no date.
std::shared_ptr<Key> smallHive() {
    // The subkey's name holds a comma and quotes, so it needs escaping in JSON as well as quoting
    // in CSV.
    testing::TreeKey root{
        u"ROOT"_qs,
        {{u"a,\"b\""_qs, {}, {}}},
        {{QString(), regtype::Sz, utf16z(u"x"_qs)},
         {u"list"_qs, regtype::MultiSz, utf16z(u"one"_qs) + utf16z(u"two"_qs) + QByteArray(2, 0)},
         {u"n"_qs, regtype::Dword, QByteArray("\x2a\0\0\0", 4)},
         {u"raw"_qs, regtype::Binary, QByteArray("\x00\xff", 2)}}};
    testing::WriteOptions options;
    // The empty path stands for the root. Nothing is stored for the subkey, so its time stays 0,
    // which leads to the one warning the tests expect. The descriptor's owner comes before its
    // group, and its single entry is the "(A;CI;KA;;;SY)" of the expected records.
    options.stored[QString()] = {129782982453388850, u"Cls"_qs,
                                 testing::descriptorBytes(0, u"S-1-5-32-544"_qs, u"S-1-5-18"_qs,
                                                          {{{0, 2, 0xf003f, u"S-1-5-18"_qs}}})};
    // The tree is written out as hive bytes and read again, so the records come from what the hive
    // reader finds and not from the structures above.
    return hive::readBytes(testing::writeHive(root, options).bytes, u"T.DAT"_qs, {}).root;
}

// Warnings from the writer and from the tree walk go into the same list, so a count of one covers
// both. The writer is finished before the bytes are returned.
QByteArray recordsOf(RecordFormat format, QStringList& warnings) {
    testing::MemorySink sink;
    RecordWriter writer(sink, format, [&](const QString& w) { warnings << w; });
    writeRecordTree(writer, smallHive(), u"HKEY_LOCAL_MACHINE\\T"_qs, 1,
                    [&](const QString& w) { warnings << w; });
    writer.finish();
    return sink.bytes;
}

TEST(RecordWriter, WritesJsonLines) {
    QStringList warnings;
    // The raw string needs its x delimiter because the text contains )" after the SDDL, which
    // would end a plain one. A field with nothing to say is left out: "raw" has no "data" because
    // binary does not decode, and the subkey has a filetime but no "last_written". The unnamed
    // value does keep its empty "name".
    const QByteArray expected =
        R"x({"record":"key","path":"HKEY_LOCAL_MACHINE\\T","source":"T.DAT","last_written":"2012-04-07T18:50:45.3388850Z","filetime":129782982453388850,"class":"Cls","owner":"S-1-5-32-544","group":"S-1-5-18","sddl":"O:BAG:SYD:(A;CI;KA;;;SY)"}
{"record":"value","path":"HKEY_LOCAL_MACHINE\\T","source":"T.DAT","name":"","type":"REG_SZ","type_code":1,"data":"x","bytes":"eAAAAA=="}
{"record":"value","path":"HKEY_LOCAL_MACHINE\\T","source":"T.DAT","name":"list","type":"REG_MULTI_SZ","type_code":7,"data":["one","two"],"bytes":"bwBuAGUAAAB0AHcAbwAAAAAA"}
{"record":"value","path":"HKEY_LOCAL_MACHINE\\T","source":"T.DAT","name":"n","type":"REG_DWORD","type_code":4,"data":42,"bytes":"KgAAAA=="}
{"record":"value","path":"HKEY_LOCAL_MACHINE\\T","source":"T.DAT","name":"raw","type":"REG_BINARY","type_code":3,"bytes":"AP8="}
{"record":"key","path":"HKEY_LOCAL_MACHINE\\T\\a,\"b\"","source":"T.DAT","filetime":0}
)x";
    EXPECT_EQ(recordsOf(RecordFormat::JsonLines, warnings).toStdString(), expected.toStdString());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(
        warnings[0],
        uR"(HKEY_LOCAL_MACHINE\T\a,"b": its last-write time (FILETIME 0) lies before 1601-01-02 or after 9999; given as the raw FILETIME)"_qs);
}

TEST(RecordWriter, WritesCsvUnderOneHeader) {
    QStringList warnings;
    // Each row fills the same 14 columns, and a missing field leaves its place empty between the
    // commas. Rows end in CR LF, while the items of a multi-string are joined by a bare line feed
    // inside quotes. The unnamed value looks here like one whose name is missing.
    const QByteArray expected =
        "record,path,source,last_written,filetime,class,owner,group,sddl,name,type,type_code,data,"
        "bytes\r\n"
        "key,HKEY_LOCAL_MACHINE\\T,T.DAT,2012-04-07T18:50:45.3388850Z,129782982453388850,Cls,"
        "S-1-5-32-544,S-1-5-18,O:BAG:SYD:(A;CI;KA;;;SY),,,,,\r\n"
        "value,HKEY_LOCAL_MACHINE\\T,T.DAT,,,,,,,,REG_SZ,1,x,eAAAAA==\r\n"
        "value,HKEY_LOCAL_MACHINE\\T,T.DAT,,,,,,,list,REG_MULTI_SZ,7,\"one\ntwo\","
        "bwBuAGUAAAB0AHcAbwAAAAAA\r\n"
        "value,HKEY_LOCAL_MACHINE\\T,T.DAT,,,,,,,n,REG_DWORD,4,42,KgAAAA==\r\n"
        "value,HKEY_LOCAL_MACHINE\\T,T.DAT,,,,,,,raw,REG_BINARY,3,,AP8=\r\n"
        "key,\"HKEY_LOCAL_MACHINE\\T\\a,\"\"b\"\"\",T.DAT,,0,,,,,,,,,\r\n";
    EXPECT_EQ(recordsOf(RecordFormat::Csv, warnings).toStdString(), expected.toStdString());
    EXPECT_EQ(warnings.size(), 1);
}

// With no record to set it off, the header must come from finish() at the latest.
TEST(RecordWriter, AnEmptyCsvStillHasItsHeader) {
    testing::MemorySink sink;
    RecordWriter writer(sink, RecordFormat::Csv, {});
    writer.finish();
    EXPECT_TRUE(sink.bytes.startsWith("record,path,"));
    EXPECT_TRUE(sink.bytes.endsWith("bytes\r\n"));
}

} // namespace
} // namespace quernix::records
