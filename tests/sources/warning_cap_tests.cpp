// A file damaged all through, read by every reader alike: each gives the first hundred warnings in
// its own shape (the line of a text file, the offset of a hive) and then one line about the rest.
#include "registry/hive/hive_file.h"
#include "registry/model/warnings.h"
#include "registry/regfile/reg_file.h"
#include "registry/wine/wine_reader.h"
#include "tests/support/hive_writer.h"
#include "tests/support/test_names.h"
#include "tests/support/utf16.h"

#include <QStringList>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace quernix {
namespace {

constexpr int Damaged = 250; // lines, or damaged ranges of hive bins

QString exportWithGarbage() {
    QString text = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Q]\r\n"_qs;
    for (int i = 0; i < Damaged; ++i)
        text += u"garbage\r\n"_qs;
    return text;
}

// Bins whose every other page is no bin: each of those pages is a damaged range of its own.
QByteArray hiveWithDamagedPages() {
    testing::WrittenHive hive = testing::writeHive({u"ROOT"_qs, {}, {}});
    const auto binsEnd = std::uint32_t(hive.bytes.size() - 4096);
    for (std::uint32_t page = 0; page < 2 * Damaged; ++page) {
        QByteArray bin(4096, '\0');
        if (page % 2 == 1) {
            std::memcpy(bin.data(), "hbin", 4);
            testing::putU32(bin, 4, binsEnd + page * 4096);
            testing::putU32(bin, 8, 4096);
            testing::putU32(bin, 32, 4096 - 32);
        }
        hive.bytes += bin;
    }
    testing::putU32(hive.bytes, 0x28, std::uint32_t(hive.bytes.size() - 4096));
    testing::fixChecksum(hive.bytes);
    return hive.bytes;
}

struct CappedReader {
    const char* label;
    std::function<QByteArray()> write;
    std::function<void(const QByteArray&, const WarningSink&)> read;
    const char* hundredth;
    const char* last;
};

const CappedReader readers[] = {
    {"Wine file",
     [] {
         QByteArray text =
             "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n[Q] 0\n";
         for (int i = 0; i < Damaged; ++i)
             text += "garbage\n";
         return text;
     },
     [](const QByteArray& bytes, const WarningSink& warn) {
         wine::readBytes(bytes, u"test"_qs, warn);
     },
     "test:104: unrecognised line, skipped", "test: 150 more malformed lines, not reported"},
    {"UTF-16 export",
     [] { return QByteArray("\xff\xfe", 2) + testing::utf16(exportWithGarbage()); },
     [](const QByteArray& bytes, const WarningSink& warn) {
         regfile::readBytes(bytes, u"test"_qs, warn);
     },
     "test:103: neither a [key], a value nor a comment; line skipped",
     "test: 150 more malformed lines, not reported"},
    {"UTF-8 export", [] { return exportWithGarbage().toUtf8(); },
     [](const QByteArray& bytes, const WarningSink& warn) {
         regfile::readBytes(bytes, u"test"_qs, warn);
     },
     "test:103: neither a [key], a value nor a comment; line skipped",
     "test: 150 more malformed lines, not reported"},
    // A hive is browsed piece by piece, with no end to count to.
    {"hive", hiveWithDamagedPages,
     [](const QByteArray& bytes, const WarningSink& warn) {
         hive::readBytes(bytes, u"test"_qs, warn);
     },
     "test:0xc8000: damaged hive bins up to 0xc9000; their cells are left out",
     "test: more damage, not reported"},
};

class WarningCapOf : public ::testing::TestWithParam<CappedReader> {};

TEST_P(WarningCapOf, GivesAHundredWarningsAndOneLineAboutTheRest) {
    QStringList warnings;
    GetParam().read(GetParam().write(), [&](const QString& w) { warnings << w; });
    ASSERT_EQ(warnings.size(), qsizetype(MaxWarningsPerFile) + 1)
        << warnings.join(u'\n').left(2000).toStdString();
    EXPECT_EQ(warnings[99].toStdString(), GetParam().hundredth);
    EXPECT_EQ(warnings[100].toStdString(), GetParam().last);
}

INSTANTIATE_TEST_SUITE_P(EveryReader, WarningCapOf, ::testing::ValuesIn(readers),
                         [](const auto& info) { return testing::testName(info.param.label); });

} // namespace
} // namespace quernix
