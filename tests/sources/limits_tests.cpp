// Names and depths past what a registry holds, asked of every reader alike: each file holds one
// key with one string value; what lies past the limits is left out with one warning.
#include "registry/hive/hive_file.h"
#include "registry/model/key_lookup.h"
#include "registry/names/limits.h"
#include "registry/regfile/reg_file.h"
#include "registry/wine/wine_reader.h"
#include "tests/support/hive_writer.h"
#include "tests/support/registry_views.h"
#include "tests/support/test_names.h"
#include "tests/support/utf16.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace quernix {
namespace {

// What a format's writer turns into a file and the test then looks for in the result.
struct Entry {
    QStringList path; // below the root
    // Its data is the text x in each format.
    QString valueName;
};

// The bytes FF FE mark the text after them as UTF-16 with the low byte first.
QByteArray withBom(const QString& text) {
    return QByteArray("\xff\xfe", 2) + testing::utf16(text);
}

// Names go in without escaping, so they must hold no quote or backslash. The path k, d gives the
// line [HKEY_LOCAL_MACHINE\k\d].
QString exportText(const Entry& entry) {
    return u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\"_qs +
           entry.path.join(u'\\') + u"]\r\n\""_qs + entry.valueName + u"\"=\"x\"\r\n"_qs;
}

// Pairs a format's writer with its reader, so that one test body can take an Entry there and back
// without knowing the format.
struct Reader {
    const char* label;
    // 256 for a Wine file and MaxKeyNameLength for the others, so tests must take the limit from
    // here.
    std::size_t keyNameLength; // what the format's writer allows
    // Far above the limits: 65535 in a hive, the most a 16-bit length can say, and 1048576 in the
    // text formats.
    std::size_t longestName;   // that the file's records can hold
    std::function<QByteArray(const Entry&)> write;
    std::function<std::shared_ptr<Key>(const QByteArray&, const WarningSink&)> open;
};

// The hive has to stay first, because the depth tests below skip it by position.
const Reader readers[] = {
    {"hive", MaxKeyNameLength, 0xffff,
     [](const Entry& entry) {
         testing::TreeKey root{u"ROOT"_qs, {}, {}};
         testing::TreeKey* key = &root;
         for (const QString& name : entry.path) {
             key->subkeys.push_back({name, {}, {}});
             // Steps into the key just added. The pointer stays good because later additions go
             // into that key's own subkeys and not into the list that holds it.
             key = &key->subkeys.back();
         }
         key->values.push_back({entry.valueName, regtype::Sz, testing::utf16z(u"x"_qs)});
         return testing::writeHive(root).bytes;
     },
     [](const QByteArray& bytes, const WarningSink& warn) {
         return hive::readBytes(bytes, u"test"_qs, warn).root;
     }},
    {"Wine file", 256, 1 << 20,
     [](const Entry& entry) {
         // Backslashes between key names are doubled, as a Wine file escapes them: k and d are
         // written k\\d.
         return "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n[" +
                entry.path.join(u"\\\\"_qs).toUtf8() + "] 0\n\"" + entry.valueName.toUtf8() +
                "\"=\"x\"\n";
     },
     [](const QByteArray& bytes, const WarningSink& warn) {
         return wine::readBytes(bytes, u"test"_qs, warn).root;
     }},
    {"UTF-16 export", MaxKeyNameLength, 1 << 20,
     [](const Entry& entry) { return withBom(exportText(entry)); },
     [](const QByteArray& bytes, const WarningSink& warn) {
         // An export may fill several roots, so the one that exportText names is picked out.
         return regfile::readBytes(bytes, u"test"_qs, warn)[std::size_t(Root::LocalMachine)];
     }},
    {"UTF-8 export", MaxKeyNameLength, 1 << 20,
     [](const Entry& entry) { return exportText(entry).toUtf8(); },
     [](const QByteArray& bytes, const WarningSink& warn) {
         return regfile::readBytes(bytes, u"test"_qs, warn)[std::size_t(Root::LocalMachine)];
     }},
};

QString named(std::size_t length, char16_t letter) {
    return QString(qsizetype(length), QChar(letter));
}

struct Limit {
    const char* label;
    // Takes the reader because the longest key name differs between formats.
    std::function<Entry(const Reader&)> entry;
    // Decides the number of warnings too: none when shown, one when left out.
    bool shown;
};

const Limit limits[] = {
    {"key name as long as allowed",
     [](const Reader& r) {
         // The long name lies one level down, so its parent k is an ordinary key.
         return Entry{{u"k"_qs, named(r.keyNameLength, u'n')}, u"v"_qs};
     },
     true},
    {"key name one longer",
     [](const Reader& r) {
         return Entry{{u"k"_qs, named(r.keyNameLength + 1, u'n')}, u"v"_qs};
     },
     false},
    {"key name of non-ASCII letters one longer",
     [](const Reader& r) {
         return Entry{{u"k"_qs, named(r.keyNameLength + 1, u'\u00e9')}, u"v"_qs};
     },
     false},
    {"key name as long as the file holds",
     [](const Reader& r) {
         return Entry{{u"k"_qs, named(r.longestName, u'n')}, u"v"_qs};
     },
     false},
    {"value name as long as allowed",
     [](const Reader&) {
         // The limit for value names is the same for each format, so the reader is not needed.
         return Entry{{u"k"_qs}, named(MaxValueNameLength, u'v')};
     },
     true},
    {"value name one longer",
     [](const Reader&) {
         return Entry{{u"k"_qs}, named(MaxValueNameLength + 1, u'v')};
     },
     false},
    {"value name as long as the file holds",
     [](const Reader& r) {
         return Entry{{u"k"_qs}, named(r.longestName, u'v')};
     },
     false},
};

// Prints the label in failures, in place of the raw bytes of the struct.
void PrintTo(const Reader& reader, std::ostream* out) {
    *out << reader.label;
}
void PrintTo(const Limit& limit, std::ostream* out) {
    *out << limit.label;
}

class NameLimits : public ::testing::TestWithParam<std::tuple<Reader, Limit>> {};

TEST_P(NameLimits, LongerNamesAreLeftOutWithAWarning) {
    const auto& [reader, limit] = GetParam();
    const Entry entry = limit.entry(reader);
    QStringList warnings;
    const auto root = reader.open(reader.write(entry), [&](const QString& w) { warnings << w; });
    // Comes back null when a key of the path was left out.
    const auto key = findKeyPath(root, entry.path.join(u'\\'));
    // A value name that is too long leaves its key in place, so finding the key is not enough: its
    // list of values must hold exactly this name.
    const bool shown = key && testing::valueNames(*key) == QStringList{entry.valueName};
    EXPECT_EQ(shown, limit.shown);
    // The text is cut to 300 characters, since a warning may quote a name of up to a million.
    EXPECT_EQ(warnings.size(), limit.shown ? 0 : 1) << warnings.join(u'\n').left(300).toStdString();
}

// Runs 4 readers against 7 limits, 28 tests. The labels hold spaces, which GoogleTest does not
// take in a name, so testName makes the names.
INSTANTIATE_TEST_SUITE_P(EveryReader, NameLimits,
                         ::testing::Combine(::testing::ValuesIn(readers),
                                            ::testing::ValuesIn(limits)),
                         [](const auto& info) {
                             return testing::testName(std::string(std::get<0>(info.param).label) +
                                                      "_" + std::get<1>(info.param).label);
                         });

// Hives have their own depth test: a hive's root is a level of its own.
class DepthLimit : public ::testing::TestWithParam<Reader> {};

TEST_P(DepthLimit, KeysDeeperThanARegistryAllowsAreLeftOutWithAWarning) {
    // Tries the deepest path allowed and the next one, so a limit off by one in either direction
    // fails.
    for (const std::size_t depth : {MaxKeyDepth, MaxKeyDepth + 1}) {
        const Entry entry{QStringList(qsizetype(depth), u"d"_qs), u"v"_qs};
        QStringList warnings;
        const auto root =
            GetParam().open(GetParam().write(entry), [&](const QString& w) { warnings << w; });
        // Looks for the full path, so at one level too many the lookup fails even if the keys
        // above are there.
        const auto key = findKeyPath(root, entry.path.join(u'\\'));
        EXPECT_EQ(key != nullptr, depth == MaxKeyDepth) << depth;
        EXPECT_EQ(warnings.size(), depth == MaxKeyDepth ? 0 : 1) << depth;
    }
}

// The end pointer is exclusive: this takes the elements at 1, 2 and 3, the Wine file and both
// exports. A reader added to the array needs this range changed too.
INSTANTIATE_TEST_SUITE_P(TextReaders, DepthLimit, ::testing::ValuesIn(readers + 1, readers + 4),
                         [](const auto& info) { return testing::testName(info.param.label); });

} // namespace
} // namespace quernix
