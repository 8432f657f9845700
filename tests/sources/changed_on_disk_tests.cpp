// Files that another program changes while they are open: each reader's file is opened, browsed
// through the control a little, changed on disk, then walked to the end.
#include "app/vanished_pages.h"
#include "registry/control/registry_control.h"
#include "registry/dispatch/variant.h"
#include "registry/hive/hive_file.h"
#include "registry/regfile/reg_file.h"
#include "registry/wine/wine_prefix.h"
#include "tests/support/hive_writer.h"
#include "tests/support/source_files.h"
#include "tests/support/test_names.h"
#include "tests/support/utf16.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace quernix {
namespace {

// Number of keys in each generated file, enough for a change to half of the file to leave many
// values on either side.
constexpr int Keys = 1500;
// Has to match the reader's warning word for word, since the test compares the whole list of
// warnings.
const QString ChangedText = u"changed on disk after it was opened; what it no longer holds is "
                            "left out"_qs;

// Writes the keys in Wine's own format, where the backslashes between key names are doubled. `arg`
// fills both places of %1 at once and then %2, so key 26 is Key00026 with the text "value 00026"
// and dword:0000001a.
QByteArray wineSystem() {
    QByteArray text =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";
    for (int i = 0; i < Keys; ++i)
        text += QStringLiteral("\n[Software\\\\Many\\\\Key%1] 1700000000\n\"text\"=\"value %1\"\n"
                               "\"number\"=dword:%2\n\"bytes\"=hex:01,02,03,\\\n  04,05\n")
                    .arg(i, 5, 10, QChar(u'0'))
                    .arg(i, 8, 16, QChar(u'0'))
                    .toUtf8();
    return text;
}

// Holds the same keys and values as `wineSystem`, written as an export with full root names and
// Windows line ends.
QString exportText() {
    QString text = u"Windows Registry Editor Version 5.00\r\n"_qs;
    for (int i = 0; i < Keys; ++i)
        text +=
            QStringLiteral("\r\n[HKEY_LOCAL_MACHINE\\Software\\Many\\Key%1]\r\n\"text\"=\"value "
                           "%1\"\r\n\"number\"=dword:%2\r\n\"bytes\"=hex:01,02,03,\\\r\n  04,05"
                           "\r\n")
                .arg(i, 5, 10, QChar(u'0'))
                .arg(i, 8, 16, QChar(u'0'));
    return text;
}

QByteArray utf16Export() {
    return QByteArray("\xff\xfe", 2) + testing::utf16(exportText());
}

// A real hive when the shared fixtures are there, else one the test writer makes.
QByteArray hiveBytes() {
    QFile fixture(QStringLiteral(QUERNIX_SHARED_FIXTURES "/hives/real-ntuser-win7-01.dat"));
    if (fixture.open(QIODevice::ReadOnly))
        return fixture.readAll();
    // Each key gets a text and 40 equal bytes; `char(i)` keeps only the low eight bits, so the
    // fill repeats after 256 keys.
    testing::TreeKey many{u"Many"_qs, {}, {}};
    for (int i = 0; i < Keys; ++i)
        many.subkeys.push_back(
            {QStringLiteral("Key%1").arg(i, 5, 10, QChar(u'0')),
             {},
             {{u"text"_qs, regtype::Sz, testing::utf16z(QStringLiteral("value %1").arg(i))},
              {u"bytes"_qs, regtype::Binary, QByteArray(40, char(i))}}});
    return testing::writeHive({u"ROOT"_qs, {{u"Software"_qs, {many}, {}}}, {}}).bytes;
}

// Keeps making the bytes apart from opening them, because the test writes the file once and opens
// it twice. `open` gets the folder rather than the file, as a Wine prefix is a folder, so `file`
// has to be the name that `open` looks for.
struct Source {
    const char* label;
    QString file; // below the test's folder
    std::function<QByteArray()> bytes;
    std::function<Roots(const QString& dir, const WarningSink&)> open;
};

const Source sources[] = {
    {"hive", u"NTUSER.DAT"_qs, hiveBytes,
     [](const QString& dir, const WarningSink& warn) {
         // A hive has a single root key and no place among the registry's roots, so it is hung
         // under one of them for the control to browse.
         Roots roots = emptyRoots();
         rootOf(roots, Root::LocalMachine) = hive::openFile(dir + u"/NTUSER.DAT"_qs, warn).root;
         return roots;
     }},
    {"Wine prefix", u"system.reg"_qs, wineSystem,
     [](const QString& dir, const WarningSink& warn) { return wine::openPrefix(dir, warn); }},
    {"UTF-16 export", u"export.reg"_qs, utf16Export,
     [](const QString& dir, const WarningSink& warn) {
         return regfile::openFile(dir + u"/export.reg"_qs, warn);
     }},
    {"UTF-8 export", u"export.reg"_qs, [] { return exportText().toUtf8(); },
     [](const QString& dir, const WarningSink& warn) {
         return regfile::openFile(dir + u"/export.reg"_qs, warn);
     }},
};

// `keepsFirstHalf` tells whether the first half of the bytes is sure to survive, in which case the
// test demands that values can still be read.
struct Change {
    const char* label;
    std::function<void(QFile&)> apply;
    bool keepsFirstHalf;
};

// GoogleTest finds this through the namespace of `Source` and prints the label in failures instead
// of the object's raw bytes.
void PrintTo(const Source& source, std::ostream* out) {
    *out << source.label;
}
void PrintTo(const Change& change, std::ostream* out) {
    *out << change.label;
}

// Overwrites the range without changing the file's size, and flushes so that the bytes leave the
// buffer of `QFile` at once.
void zeros(QFile& file, qint64 from, qint64 to) {
    file.seek(from);
    file.write(QByteArray(to - from, '\0'));
    file.flush();
}

// The first change is limited to the file's size so that it does not make a small file longer. A
// file below 4 MB is wiped completely, which is why that change promises no surviving half.
const Change changes[] = {
    {"zeros over the first 4 MB in place",
     [](QFile& f) { zeros(f, 0, std::min<qint64>(f.size(), 4 << 20)); }, false},
    {"zeros over the second half in place", [](QFile& f) { zeros(f, f.size() / 2, f.size()); },
     true},
    {"truncated to half", [](QFile& f) { f.resize(f.size() / 2); }, true},
    {"truncated to nothing", [](QFile& f) { f.resize(0); }, false},
};

// The control's moves answer whether there was something to move to, and the loops below run on
// that answer.
bool call(Dispatch& control, DispId id) {
    return toBool(control.call(id));
}

// Every value the control shows below each root, as "path|name|type|data".
QStringList walkValues(Dispatch& control, std::size_t limit = std::size_t(-1)) {
    // Goes through the tree with the control's own moves, without recursion, tracking only the
    // depth. The limit is checked after a value is added, so a key with values adds at least one.
    QStringList shown;
    const auto readValues = [&] {
        if (!call(control, DispId::FirstValue))
            return;
        do {
            shown << QStringLiteral("%1|%2|%3|%4")
                         .arg(toText(control.get(DispId::KeyPath)),
                              toText(control.get(DispId::ValueName)))
                         .arg(toInt32(control.get(DispId::ValueType)))
                         .arg(toText(control.get(DispId::ValueData)));
        } while (call(control, DispId::NextValue) && std::size_t(shown.size()) < limit);
    };
    for (std::int16_t root = 0; root < std::int16_t(RootCount); ++root) {
        control.put(DispId::RootKey, Variant(root));
        readValues();
        std::size_t depth = 0;
        // False after going back up, so that the walk turns to the next sibling; entering the
        // first subkey again would never end.
        bool descend = true;
        while (std::size_t(shown.size()) < limit) {
            if (descend && call(control, DispId::FirstSubKey)) {
                ++depth;
                readValues();
            } else if (depth == 0) {
                // The root has no more subkeys to enter. This is tested before asking for a
                // sibling, which would leave the root being read.
                break;
            } else if (call(control, DispId::NextSubKey)) {
                readValues();
                descend = true;
            } else {
                control.call(DispId::ExitKey);
                --depth;
                descend = false;
            }
        }
    }
    return shown;
}

class ChangedOnDisk : public ::testing::TestWithParam<std::tuple<Source, Change>> {
protected:
    // Runs once, before the first case cuts a file short: on POSIX systems, touching a mapped page
    // beyond a file's new end raises a signal.
    static void SetUpTestSuite() { readVanishedFilePagesAsZeros(); }
};

TEST_P(ChangedOnDisk, WarnsOnceAndShowsOnlyWhatTheFileHeld) {
    const auto& [source, change] = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(source.file);
    testing::writeFile(path, source.bytes());
    {
        // Older than any change, however coarse the file system's clock.
        QFile file(path);
        // `setFileTime` works only on an open file.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                         QFileDevice::FileModificationTime);
    }

    // A first control reads the untouched file completely; its values are the measure for what may
    // be shown after the change.
    RegistryControl original(source.open(dir.path(), {}));
    const QStringList held = walkValues(original);
    const QSet<QString> heldSet(held.begin(), held.end());
    ASSERT_GT(held.size(), 100);

    QStringList warnings;
    RegistryControl control(source.open(dir.path(), [&](const QString& w) { warnings << w; }));
    // Reads a few values before the change so that the control is already in use, with most of the
    // file still unread.
    ASSERT_EQ(walkValues(control, 5).size(), 5);
    warnings.clear(); // what opening said, such as a Wine prefix's missing user files
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        change.apply(file);
    }

    const QStringList shown = walkValues(control);
    // One warning for the whole walk, however many reads meet changed data.
    EXPECT_EQ(warnings, QStringList{path + u": "_qs + ChangedText});
    // Counts only the values that match the original, leaving out those whose data came back
    // empty.
    qsizetype readAfterChange = 0;
    for (const QString& value : shown) {
        // A value listed before the change whose data could no longer be read shows nothing.
        if (value.endsWith(u"|1|"_qs) && !heldSet.contains(value))
            continue;
        EXPECT_TRUE(heldSet.contains(value)) << value.left(200).toStdString();
        ++readAfterChange;
    }
    // Each change destroys at least half of the file, so a full list would mean that it went
    // unnoticed.
    EXPECT_LT(shown.size(), held.size());
    if (change.keepsFirstHalf) {
        // Five values were read before the change, so only a higher number shows that reading went
        // on in the surviving half.
        EXPECT_GT(readAfterChange, 5);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryReader, ChangedOnDisk,
                         ::testing::Combine(::testing::ValuesIn(sources),
                                            ::testing::ValuesIn(changes)),
                         [](const auto& info) {
                             return testing::testName(std::string(std::get<0>(info.param).label) +
                                                      "_" + std::get<1>(info.param).label);
                         });

} // namespace
} // namespace quernix
