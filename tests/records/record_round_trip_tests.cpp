// Every fixture's JSON Lines carry every key and value the model reads, bytes and all.
#include "registry/model/source_error.h"
#include "registry/model/tree_walk.h"
#include "registry/records/record_tree.h"
#include "registry/sources/open_sources.h"
#include "tests/support/fixture_files.h"
#include "tests/support/memory_sink.h"
#include "tests/support/test_names.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix::records {
namespace {

// The fixture hives and the prefix, by name under the shared fixtures.
std::vector<std::string> fixtureSources() {
    std::vector<std::string> names{"wine-prefix"};
    // Names containing ".LOG" are left out as sources of their own; placeHiveWithLogs is given the
    // hive's name alone. Notes and files starting with "not-" are no sources either.
    for (const QString& name : testing::sharedHives().entryList(QDir::Files, QDir::Name))
        if (!name.contains(u".LOG") && !name.endsWith(u".md") && !name.startsWith(u"not-"))
            names.push_back("hives/" + name.toStdString());
    return names;
}

class FixtureRecords : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FixtureRecords);

// Compares two flat lists of strings, one built by walking the model and one by parsing the
// written JSON. Both use the same pattern, so a lost key, a changed byte or a different order
// shows up as a differing entry.
TEST_P(FixtureRecords, CarryEveryKeyAndValueExactly) {
    const QString name = QString::fromStdString(GetParam());
    QTemporaryDir scratch;
    QString path = QStringLiteral(QUERNIX_SHARED_FIXTURES "/") + name;
    if (name.startsWith(u"hives/")) {
        // mid(6) cuts off "hives/", and the ".xz" ending goes too, so "hives/X.xz" asks for "X" in
        // the scratch folder.
        path = testing::placeHiveWithLogs(name.mid(6).remove(QStringLiteral(".xz")),
                                          QDir(scratch.path()));
        ASSERT_FALSE(path.isEmpty());
    }
    SourceRequest request;
    request.sources = {path};
    Roots roots;
    try {
        roots = openSources(request, {});
    } catch (const SourceError& e) {
        GTEST_SKIP() << "refused, as the hive tests expect: " << e.what();
    }
    testing::MemorySink sink;
    RecordWriter writer(sink, RecordFormat::JsonLines, {});
    writeRecordRoots(writer, roots, {});
    // The writer must be finished before the sink's bytes are read below.
    writer.finish();

    // What the model reads, in the same order: a key and then its values.
    QStringList expected;
    for (std::size_t i = 0; i < RootCount; ++i) {
        // A root with neither subkeys nor values is expected to give no record, not even one for
        // its key.
        if (!roots[i] || (roots[i]->subkeyCount() == 0 && roots[i]->valueCount() == 0))
            continue;
        walkTree(roots[i], QLatin1String(rootName(Root(i))), 0,
                 [&](const WalkedKey& walked) {
                     expected << u"key "_qs + walked.path;
                     // A key where the walk was cut off still has its key record, but no value
                     // records.
                     if (walked.cutOff)
                         return false;
                     for (std::size_t v = 0; v < walked.key.valueCount(); ++v) {
                         const Value value = walked.key.value(v);
                         expected << QStringLiteral("value %1 [%2] %3 %4")
                                         .arg(walked.path, value.name)
                                         .arg(value.type)
                                         .arg(QString::fromLatin1(value.data.toHex()));
                     }
                     return true;
                 },
                 {});
    }
    QStringList read;
    const QList<QByteArray> lines = sink.bytes.split('\n');
    // Each record ends with a line feed, so the split leaves one empty piece at the end; the loop
    // below stops before it.
    ASSERT_TRUE(lines.back().isEmpty());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QJsonParseError error;
        const QJsonObject record = QJsonDocument::fromJson(lines[i], &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i].toStdString();
        if (record[u"record"].toString() == u"key") {
            read << u"key "_qs + record[u"path"].toString();
            continue;
        }
        // The bytes go from base64 back to hex, the form used for the expected entries, so the raw
        // data is compared and not its decoded text.
        read << QStringLiteral("value %1 [%2] %3 %4")
                    .arg(record[u"path"].toString(), record[u"name"].toString())
                    .arg(record[u"type_code"].toInteger())
                    .arg(QString::fromLatin1(
                        QByteArray::fromBase64(record[u"bytes"].toString().toLatin1()).toHex()));
    }
    // Two empty lists would be equal, so a source that yields nothing must fail here.
    EXPECT_GT(expected.size(), 1);
    // Stops the test on a difference in length, since the loop indexes both lists with the same i.
    ASSERT_EQ(read.size(), expected.size());
    for (qsizetype i = 0; i < read.size(); ++i)
        ASSERT_EQ(read[i], expected[i]) << "record " << i;
}

// Test names in gtest may hold only letters, digits and underscores, so the path cannot be used as
// it is.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureRecords, ::testing::ValuesIn(fixtureSources()),
                         [](const auto& info) { return testing::testName(info.param); });

} // namespace
} // namespace quernix::records
