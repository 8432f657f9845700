/*
 * Checks that file names which are not valid UTF-8 survive the trip through QString. A byte that
 * does not decode is kept as one lone low surrogate, which encodePath turns back into that byte.
 * The table pins which bytes are kept, and the last test takes such a name through a folder
 * listing, a status call and a symlink.
 */
#include "registry/model/native_path.h"
#include "tests/support/byte_named.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quernix {
namespace {

// Byte b stands as the single unit 0xDC00 + b, so E9 is kept as U+DCE9. Valid UTF-8 cannot decode
// to a lone surrogate, so a kept byte is never mistaken for real text.
QString kept(std::initializer_list<unsigned char> bytes) {
    QString text;
    for (unsigned char byte : bytes)
        text += QChar(0xDC00 + byte);
    return text;
}

struct PathBytes {
    const char* label;
    QByteArray bytes;
    QString decoded;
};

class PathDecoding : public ::testing::TestWithParam<PathBytes> {};

// Every byte string decodes to a text that encodes back to the same bytes.
TEST_P(PathDecoding, DecodesAndEncodesBackToTheSameBytes) {
    const PathBytes& path = GetParam();
    EXPECT_EQ(decodePath(path.bytes), path.decoded);
    EXPECT_EQ(encodePath(path.decoded), path.bytes);
}

// Only the bytes that fail are kept: EF could begin a three-byte sequence, yet the C3 A9 after it
// still decodes as "é".
INSTANTIATE_TEST_SUITE_P(
    Cases, PathDecoding,
    ::testing::Values(
        PathBytes{"ascii", "/mnt/win", u"/mnt/win"_qs},
        PathBytes{"utf8", "caf\xc3\xa9", u"café"_qs},
        PathBytes{"four_byte_utf8", "\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80")},
        PathBytes{"latin1", "sam\xe9", u"sam"_qs + kept({0xe9})},
        PathBytes{"latin1_before_utf8", "\xef\xc3\xa9", kept({0xef}) + u"é"_qs},
        PathBytes{"cut_sequence", "a\xc3", u"a"_qs + kept({0xc3})},
        PathBytes{"stray_continuation", "\x80x", kept({0x80}) + u"x"_qs},
        PathBytes{"overlong_slash", "\xc0\xaf", kept({0xc0, 0xaf})},
        PathBytes{"encoded_surrogate", "\xed\xa0\x80", kept({0xed, 0xa0, 0x80})},
        PathBytes{"past_unicode", "\xf4\x90\x80\x80", kept({0xf4, 0x90, 0x80, 0x80})}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PathDecoding, ShowsAKeptByteAsTheLocaleDoes) {
    const QString path = decodePath("/tmp/sam\xe9");
    EXPECT_EQ(shownPath(path), QString::fromLocal8Bit("/tmp/sam\xe9"));
    // A lone surrogate has no UTF-8 form, so the plain Qt conversion writes U+FFFD, EF BF BD, and
    // loses the byte.
    EXPECT_EQ(path.toLocal8Bit(), QByteArray("/tmp/sam\xef\xbf\xbd"));
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    EXPECT_EQ(shownPath(emoji), emoji);
}

// A file whose name is no UTF-8 is listed, found and resolved by its bytes.
TEST(PathDecoding, FolderListingAndStatusKeepTheBytes) {
    QTemporaryDir dir;
    QFile(dir.filePath(u"alice"_qs)).open(QIODevice::WriteOnly);
    // "ce" is spelled \x63\x65 because a hex escape takes in every hex digit that follows.
    const testing::ByteNamed file(dir.filePath(u"alice"_qs), "al\xef\x63\x65");
    ASSERT_EQ(symlink(encodePath(file.path()).constData(),
                      QFile::encodeName(dir.filePath(u"link"_qs)).constData()),
              0);

    const QString name = u"al"_qs + kept({0xef}) + u"ce"_qs;
    EXPECT_EQ(folderEntries(dir.path()), (QStringList{name, u"link"_qs}));
    EXPECT_TRUE(statPath(dir.path() + u'/' + name).isFile());
    EXPECT_EQ(resolvedPath(dir.filePath(u"link"_qs)), file.path());
}

} // namespace
} // namespace quernix
