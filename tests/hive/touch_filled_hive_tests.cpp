// A hive whose bytes are read only where touched (a disk image's file) has its bin headers
// checked only as far as what is read lies: opening reads little of it, and damage is told in
// the same words as when the whole file is checked at open, once reached.
#include "registry/hive/hive_file.h"
#include "registry/hive/hive_image.h"
#include "registry/hive/hive_key.h"
#include "registry/model/source_error.h"
#include "tests/support/hive_writer.h"

#include <QStringList>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace quernix::hive {
namespace {

using namespace Qt::Literals::StringLiterals;

// `failure` says why the zeros in it are there, as a file read from a damaged image says.
class HeldFile : public FileBytes {
public:
    HeldFile(QByteArray bytes, bool onTouch, QString failure)
        : bytes_(std::move(bytes)), onTouch_(onTouch), failure_(std::move(failure)) {
        data_ = bytes_.constData();
        size_ = std::size_t(bytes_.size());
    }
    bool fillsOnTouch() const override { return onTouch_; }
    QString readFailure() const override { return failure_; }

private:
    QByteArray bytes_;
    bool onTouch_;
    QString failure_;
};

// The one file "hive".
class OneFile : public FileTree {
public:
    OneFile(QByteArray bytes, bool onTouch, QString failure = {})
        : bytes_(std::move(bytes)), onTouch_(onTouch), failure_(std::move(failure)) {}
    Kind kind(const QString& path) const override {
        return path == u"hive" ? Kind::File : Kind::Missing;
    }
    QStringList entries(const QString&) const override { return {}; }
    std::shared_ptr<const FileBytes> read(const QString&) const override {
        return std::make_shared<HeldFile>(bytes_, onTouch_, failure_);
    }
    QDateTime modified(const QString&) const override { return {}; }

private:
    QByteArray bytes_;
    bool onTouch_;
    QString failure_;
};

void walk(Key& key, QStringList& seen) {
    for (std::size_t i = 0; i < key.valueCount(); ++i)
        seen << key.valueName(i) + u'=' + QString::fromLatin1(key.value(i).data.toHex());
    for (std::size_t i = 0; i < key.subkeyCount(); ++i) {
        seen << key.subkeyName(i);
        walk(*key.subkey(i), seen);
    }
}

testing::WrittenHive manyKeys() {
    testing::TreeKey root{u"ROOT"_s, {}, {}};
    for (int i = 0; i < 400; ++i)
        root.subkeys.push_back(
            {u"key%1"_s.arg(i), {}, {Value{u"v"_s, 3, QByteArray(40, char(i))}}});
    return testing::writeHive(root);
}

struct Damage {
    const char* name;
    std::function<QByteArray()> make;
};

const Damage Damages[] = {
    // Keys lie in it, and in the bins after it.
    {"damaged_bin_among_the_keys",
     [] {
         QByteArray bytes = manyKeys().bytes;
         std::memcpy(bytes.data() + 4096 + 3 * 4096, "xxxx", 4);
         return bytes;
     }},
    // Only the dead space reaches it.
    {"damaged_bins_after_the_keys",
     [] {
         QByteArray bytes = manyKeys().bytes;
         bytes += QByteArray(2 * 4096, 'x');
         testing::putU32(bytes, 0x28, std::uint32_t(bytes.size() - 4096));
         testing::fixChecksum(bytes);
         return bytes;
     }},
};

struct Read {
    QStringList warnedAtOpen;
    QStringList warned; // after reading every key, then the dead space
    QStringList seen;
};

Read readAll(const QByteArray& bytes, bool onTouch) {
    Read read;
    const OneFile tree(bytes, onTouch);
    const WarningSink warn = [&](const QString& w) { read.warned << w; };
    const std::shared_ptr<const HiveImage> image =
        HiveImage::fromFileBytes(tree.read(u"hive"_s), u"hive"_s, warn);
    read.warnedAtOpen = read.warned;
    walk(*std::make_shared<HiveKey>(image, image->rootCell()), read.seen);
    image->usableBins();
    return read;
}

class TouchFilledHive : public ::testing::TestWithParam<Damage> {};

TEST_P(TouchFilledHive, TellsTheSameDamageOnceReached) {
    const QByteArray bytes = GetParam().make();
    const Read whole = readAll(bytes, false);
    const Read touched = readAll(bytes, true);
    ASSERT_FALSE(whole.warnedAtOpen.isEmpty());
    // The root key lies in the first bin, before the damage.
    EXPECT_TRUE(touched.warnedAtOpen.isEmpty()) << touched.warnedAtOpen.join(u'\n').toStdString();
    EXPECT_EQ(touched.seen, whole.seen);
    EXPECT_EQ(touched.warned.join(u'\n').toStdString(), whole.warned.join(u'\n').toStdString());
}

INSTANTIATE_TEST_SUITE_P(Damages, TouchFilledHive, ::testing::ValuesIn(Damages),
                         [](const auto& info) { return std::string(info.param.name); });

// Part of the file could not be read from the image and reads as zeros: the reason is told, once,
// in place of the damage the zeros look like.
struct Unreadable {
    const char* name;
    std::size_t from; // file offsets read as zeros
    std::size_t to;
    bool opens;
};

const Unreadable Unreadables[] = {
    {"base_block", 0, 4096, false},
    {"root_bin", 4096, 2 * 4096, false},
    {"bins_among_the_keys", 4 * 4096, 7 * 4096, true},
};

class UnreadableHive : public ::testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableHive, TellsWhyInsteadOfDamage) {
    const Unreadable& unreadable = GetParam();
    const QString failure =
        u"hive: cannot be read at offset %1: bad sector; read as zeros"_s.arg(unreadable.from);
    QByteArray bytes = manyKeys().bytes;
    ASSERT_LT(unreadable.to, std::size_t(bytes.size()));
    std::memset(bytes.data() + unreadable.from, 0, unreadable.to - unreadable.from);
    for (const bool onTouch : {false, true}) {
        const OneFile tree(bytes, onTouch, failure);
        QStringList warned;
        try {
            const OpenedHive opened = openFile(
                tree, u"hive"_s, [&](const QString& w) { warned << w; }, Logs::Ignore);
            ASSERT_TRUE(unreadable.opens);
            QStringList seen;
            walk(*opened.root, seen);
            EXPECT_FALSE(seen.isEmpty());
            EXPECT_EQ(warned, QStringList{failure}) << warned.join(u'\n').toStdString();
        } catch (const SourceError& e) {
            EXPECT_FALSE(unreadable.opens) << e.what();
            EXPECT_EQ(e.what(), failure.toStdString());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Unreadables, UnreadableHive, ::testing::ValuesIn(Unreadables),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TouchFilledHive, ThreadsReadingAtOnceSeeWhatOneThreadSees) {
    const OneFile tree(manyKeys().bytes, true);
    QStringList expected;
    walk(*openFile(
              tree, u"hive"_s, [](const QString&) {}, Logs::Ignore)
              .root,
         expected);
    const OpenedHive opened = openFile(
        tree, u"hive"_s, [](const QString&) {}, Logs::Ignore);
    std::vector<QStringList> seen(4);
    std::vector<std::thread> threads;
    for (QStringList& list : seen)
        threads.emplace_back([&] { walk(*opened.root, list); });
    for (std::thread& thread : threads)
        thread.join();
    for (const QStringList& list : seen)
        EXPECT_EQ(list, expected);
}

} // namespace
} // namespace quernix::hive
