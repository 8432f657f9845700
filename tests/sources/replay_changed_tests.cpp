// A dirty hive opened while another program shortens it or its log: many trials, each cutting the
// file at another moment of the opening. Whatever the moment, the program goes on and shows the
// hive either as its logs leave it, or as the files now hold it, or tells that a file changed.
#include "app/vanished_pages.h"
#include "registry/hive/hive_file.h"
#include "registry/model/source_error.h"
#include "tests/support/hive_writer.h"
#include "tests/support/key_dump.h"
#include "tests/support/log_writer.h"
#include "tests/support/source_files.h"
#include "tests/support/test_names.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace quernix {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int Trials = 50;
constexpr std::uint32_t HiveSequence = 10;
constexpr std::uint32_t Entries = 24;

// A small hive and a log of many entries that each take it to the same later tree, so that the
// replay lasts long enough for a cut to land inside it.
struct DirtyHive {
    QByteArray before;
    QByteArray log;

    DirtyHive() {
        testing::TreeKey root{u"ROOT"_qs, {}, {}};
        before = testing::writeHive(root).bytes;
        for (int i = 0; i < 40; ++i)
            root.subkeys.push_back({QStringLiteral("Added%1").arg(i),
                                    {},
                                    {{u"data"_qs, regtype::Binary, QByteArray(200, char(i))}}});
        const QByteArray after = testing::writeHive(root).bytes;
        testing::putU32(before, 0x04, HiveSequence + 1);
        testing::putU32(before, 0x08, HiveSequence);
        testing::fixChecksum(before);
        std::vector<testing::WrittenLogEntry> entries;
        for (std::uint32_t i = 0; i < Entries; ++i)
            entries.push_back({HiveSequence + i, std::uint32_t(after.size() - 4096),
                               testing::changedPages(before, after)});
        log = testing::writeNewLog(before, HiveSequence, entries);
    }
};

// What opening the hive showed: its tree, or the error that refused it, and every warning.
struct Outcome {
    QStringList tree;
    QString error;
    QStringList warnings;

    bool toldChanged() const {
        return error.contains(u"changed on disk"_qs) ||
               warnings.join(u'\n').contains(u"changed on disk"_qs);
    }
    bool operator==(const Outcome&) const = default;
};

Outcome openHive(const QString& path) {
    Outcome outcome;
    try {
        const hive::OpenedHive opened =
            hive::openFile(path, [&](const QString& w) { outcome.warnings << w; });
        outcome.tree = testing::dumpTree(opened.root);
    } catch (const SourceError& error) {
        outcome.error = QString::fromStdString(error.what());
    }
    return outcome;
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << "error: " << outcome.error.toStdString() << "\nwarnings:\n"
               << outcome.warnings.join(u'\n').toStdString() << "\n"
               << outcome.tree.size() << " lines of tree";
}

struct Cut {
    const char* label;
    QString file; // the hive's name and this
    qint64 (*length)(qint64 size);
    bool hiveKept; // the hive on disk stays whole
};

void PrintTo(const Cut& cut, std::ostream* out) {
    *out << cut.label;
}

class CutWhileOpened : public ::testing::TestWithParam<Cut> {
protected:
    static void SetUpTestSuite() { readVanishedFilePagesAsZeros(); }
};

TEST_P(CutWhileOpened, NeverDiesNorShowsWhatNoFileHeld) {
    const Cut& cut = GetParam();
    const DirtyHive dirty;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"NTUSER.DAT"_qs);
    const auto place = [&] {
        testing::writeFile(path, dirty.before);
        testing::writeFile(path + u".LOG1"_qs, dirty.log);
    };
    place();
    const Outcome whole = openHive(path);
    ASSERT_TRUE(
        whole.warnings.join(u'\n').contains(QStringLiteral("applied %1 entries").arg(Entries)))
        << whole;
    testing::writeFile(dir.filePath(u"shown/NTUSER.DAT"_qs), dirty.before);
    const Outcome onDisk = openHive(dir.filePath(u"shown/NTUSER.DAT"_qs));

    Clock::duration longest{};
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        openHive(path);
        longest = std::max(longest, Clock::now() - start);
    }

    const QByteArray cutPath = (path + cut.file).toLocal8Bit();
    const qint64 cutLength = cut.length(QFileInfo(path + cut.file).size());
    for (int trial = 0; trial < Trials; ++trial) {
        place();
        std::atomic<bool> started = false;
        const Clock::duration delay = longest * trial / (Trials - 1);
        std::jthread cutter([&] {
            while (!started.load()) {
            }
            const auto due = Clock::now() + delay;
            while (Clock::now() < due) {
            }
            ASSERT_EQ(truncate(cutPath.constData(), cutLength), 0);
        });
        started = true;
        const Outcome outcome = openHive(path);
        cutter.join();
        SCOPED_TRACE(::testing::Message() << "trial " << trial);
        if (outcome.toldChanged()) {
            if (cut.hiveKept) {
                EXPECT_EQ(outcome.tree, onDisk.tree);
            }
            continue;
        }
        // Cut after the files were read, or before they were opened.
        const Outcome settled = openHive(path);
        EXPECT_TRUE(outcome == whole || outcome == settled) << outcome << "\nwhole:\n"
                                                            << whole << "\nsettled:\n"
                                                            << settled;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutWhileOpened,
    ::testing::Values(
        Cut{"hive cut to its base block", QString(), [](qint64) { return qint64(4096); }, false},
        Cut{"hive cut to nothing", QString(), [](qint64) { return qint64(0); }, false},
        Cut{"log cut to half", u".LOG1"_qs, [](qint64 size) { return size / 2; }, true},
        Cut{"log cut to its base block", u".LOG1"_qs, [](qint64) { return qint64(512); }, true}),
    [](const auto& info) { return testing::testName(info.param.label); });

} // namespace
} // namespace quernix
