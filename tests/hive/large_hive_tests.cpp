// Sizes hivex refuses: a key of more than 70,000 subkeys and a value over 8 MB, read whole.
#include "hive_writer.h"
#include "hivex_oracle.h"
#include "registry/hive/hive_file.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>

namespace quernix::hive {
namespace {

TEST(LargeHive, ReadsWhatHivexRefusesCompletely) {
    constexpr int Subkeys = 120000;
    testing::TreeKey wide{QStringLiteral("Wide"), {}, {}};
    wide.subkeys.reserve(Subkeys);
    for (int i = 0; i < Subkeys; ++i)
        wide.subkeys.push_back({QStringLiteral("k%1").arg(i, 6, 10, QChar(u'0')), {}, {}});
    QByteArray data(9 * 1024 * 1024 + 7, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 % 251);
    testing::TreeKey root{
        QStringLiteral("ROOT"), {wide}, {{QStringLiteral("Big"), regtype::Binary, data}}};
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(testing::writeHive(root).bytes);
    file.flush();

    QStringList warnings;
    const OpenedHive hive =
        hive::openFile(file.fileName(), [&](const QString& w) { warnings << w; });
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    EXPECT_EQ(hive.root->value(0).data, data);
    const auto key = hive.root->subkey(0);
    ASSERT_EQ(key->subkeyCount(), std::size_t(Subkeys));
    for (int i = 0; i < Subkeys; ++i)
        ASSERT_EQ(key->subkeyName(std::size_t(i)),
                  QStringLiteral("k%1").arg(i, 6, 10, QChar(u'0')));
    EXPECT_EQ(key->findSubkey(QStringLiteral("K100000")), std::size_t(100000));

    // hivex stops at both, which is why the program does not use it.
    const testing::Comparison comparison = testing::compareWithHivex(file.fileName(), hive.root);
    ASSERT_TRUE(comparison.hivexOpened);
    EXPECT_GE(comparison.hivexFailures, 2);
}

} // namespace
} // namespace quernix::hive
