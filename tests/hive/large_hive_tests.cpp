// A key of more than 70,000 subkeys and a value over 8 MB (sizes other readers refuse), read
// whole.
#include "registry/control/registry_control.h"
#include "registry/dispatch/value_code.h"
#include "registry/hive/hive_file.h"
#include "registry/model/roots.h"
#include "tests/support/dispatch_walk.h"
#include "tests/support/hive_writer.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>

namespace quernix::hive {
namespace {

TEST(LargeHive, ReadsAWideKeyAndABigValueCompletely) {
    // 120000 does not fit in 16 bits: a count cut to that width would come out as 54464 and fail
    // the check on subkeyCount.
    constexpr int Subkeys = 120000;
    testing::TreeKey wide{QStringLiteral("Wide"), {}, {}};
    wide.subkeys.reserve(Subkeys);
    // Six digits with leading zeros make name order equal index order, k000000 to k119999, so
    // subkey i can be compared with name i below.
    for (int i = 0; i < Subkeys; ++i)
        wide.subkeys.push_back({QStringLiteral("k%1").arg(i, 6, 10, QChar(u'0')), {}, {}});
    QByteArray data(9 * 1024 * 1024 + 7, '\0');
    // The pattern repeats after 251 bytes, which divides no power of two. A lost or swapped
    // 4096-byte block shifts it by 80 and shows up in the comparison.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 % 251);
    testing::TreeKey root{
        QStringLiteral("ROOT"), {wide}, {{QStringLiteral("Big"), regtype::Binary, data}}};
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(testing::writeHive(root).bytes);
    // The file stays open while openFile reads it by name, so buffered bytes must be written out
    // first.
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
    // The capital K shows that lookup ignores case. The next name tried is one past the last,
    // k119999.
    EXPECT_EQ(key->findSubkey(QStringLiteral("K100000")), std::size_t(100000));
    EXPECT_EQ(key->findSubkey(QStringLiteral("k120000")), std::nullopt);

    // The control shows all of it, as the window asks for it.
    Roots roots = emptyRoots();
    rootOf(roots, Root::LocalMachine) = hive.root;
    RegistryControl control(std::move(roots));
    control.put(DispId::ValueName, Variant(QStringLiteral("Big")));
    EXPECT_EQ(toInt32(control.get(DispId::ValueType)), static_cast<std::int32_t>(ValueCode::Bytes));
    EXPECT_EQ(toText(control.get(DispId::ValueData)).size(), data.size());
    const testing::WalkTotals totals =
        testing::walkRoot(control, static_cast<std::int16_t>(Root::LocalMachine));
    // The two keys beyond the subkeys are Wide and the root itself.
    EXPECT_EQ(totals.keys, std::size_t(Subkeys) + 2);
    EXPECT_EQ(totals.values, 1u);
}

} // namespace
} // namespace quernix::hive
