// The disk-image module: the program loads it, and the libraries it links, only for a source
// that is a disk image; it finds it in its own folder of libraries as installed; and a module
// that is missing or broken is a one-line error naming it.
#include "registry/image/image_module.h"
#include "tests/support/shell_run.h"
#include "tests/support/test_installation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix::image {
namespace {

// This program reads images through the module as the built program does.
[[maybe_unused]] const bool moduleKnown =
    (setImageModuleFinder([] { return QStringLiteral(QUERNIX_IMAGE_MODULE); }), true);

// The module and the libraries that only it links, as the dynamic loader names what it maps.
const QRegularExpression DiskLibraries(
    QStringLiteral("file=\\S*(quernix-image|libtsk|libewf|libqcow|libvhdi|libvshadow|libbfio|"
                   "libvmdk|libcurl|libgnutls)"));

// A sector ending in the boot signature: a raw disk image, though one that holds nothing.
void writeEmptyRawImage(const QString& path) {
    QByteArray sector(512, '\0');
    sector[510] = '\x55';
    sector[511] = '\xaa';
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(sector) == sector.size());
}

struct Loading {
    const char* name;
    const char* arguments; // $F: a Windows installation folder, $W: a Wine prefix
    bool loadsDiskLibraries;
};

const Loading Loadings[] = {
    {"version", "--version", false},
    {"help", "--help", false},
    {"wine_prefix", "export \"$W\"", false},
    {"installation", "export \"$F\"", false},
    {"hive", "export \"$F/Windows/System32/config/SYSTEM\"", false},
    {"info_of_a_hive", "info \"$F/Windows/System32/config/SYSTEM\"", false},
    {"find_in_an_installation", "find nowhere \"$F\"", false},
    {"image", "export disk.raw", true},
    {"info_of_an_image", "info disk.raw", true},
};

class ModuleLoading : public ::testing::TestWithParam<Loading> {};

TEST_P(ModuleLoading, OnlyForADiskImage) {
    const QTemporaryDir dir;
    testing::writeTestInstallation(dir.filePath(QStringLiteral("windows")));
    writeEmptyRawImage(dir.filePath(QStringLiteral("disk.raw")));
    const auto run = testing::runShell(
        dir.path(), QStringLiteral(QUERNIX_PROGRAM),
        QStringLiteral("F=windows W='%1' LD_DEBUG=files $Q %2 2>&1 >/dev/null")
            .arg(QStringLiteral(QUERNIX_SAMPLE), QLatin1String(GetParam().arguments)));
    ASSERT_NE(run.status, -1);
    const QString loaded = QString::fromUtf8(run.out);
    EXPECT_EQ(DiskLibraries.match(loaded).hasMatch(), GetParam().loadsDiskLibraries) << [&] {
        QStringList files;
        for (const QString& line : loaded.split(u'\n'))
            if (line.contains(u"file="))
                files << line.simplified();
        return files.join(u'\n').toStdString();
    }();
}

INSTANTIATE_TEST_SUITE_P(Sources, ModuleLoading, ::testing::ValuesIn(Loadings),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModuleCase {
    const char* name;
    // Puts the module in place as $M: from $IMAGE (the built module) or $WINDOW (the window
    // library, a library without the module's entry); empty leaves none.
    const char* make;
    const char* says;
};

const ModuleCase ModuleCases[] = {
    {"working", "cp \"$IMAGE\" \"$M\"", "holds neither a partition table nor a file system"},
    {"missing", "", "cannot load the disk-image module to read it"},
    {"not_a_library", "head -c 4096 /dev/zero > \"$M\"",
     "cannot load the disk-image module to read it"},
    {"a_folder", "mkdir \"$M\"", "cannot load the disk-image module to read it"},
    {"without_the_entry", "cp \"$WINDOW\" \"$M\"", "has no quernixImageModule"},
};

class InstalledModule : public ::testing::TestWithParam<ModuleCase> {};

// The program as installed, in a bin folder beside its folder of libraries.
TEST_P(InstalledModule, IsFoundOrToldOfOnOneLine) {
    const QString installed = QStringLiteral(QUERNIX_INSTALLED_MODULE);
    if (QString(QLatin1String(GetParam().make)).isEmpty() && QFileInfo::exists(installed))
        GTEST_SKIP() << "a module is installed at " << installed.toStdString();
    const QTemporaryDir prefix;
    const QString program = prefix.filePath(QStringLiteral("bin/quernix"));
    const QString module = QDir::cleanPath(prefix.filePath(
        QStringLiteral("bin/" QUERNIX_MODULES_BESIDE_PROGRAM "/" QUERNIX_IMAGE_MODULE_NAME)));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()) &&
                QDir().mkpath(QFileInfo(module).path()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUERNIX_PROGRAM), program));
    writeEmptyRawImage(prefix.filePath(QStringLiteral("disk.raw")));
    const auto run = testing::runShell(
        prefix.path(), program,
        QStringLiteral("IMAGE='%1' WINDOW='%2' M='%3'\n%4\n$Q export disk.raw")
            .arg(QStringLiteral(QUERNIX_IMAGE_MODULE), QStringLiteral(QUERNIX_WINDOW_LIBRARY),
                 module, QLatin1String(GetParam().make)));
    EXPECT_EQ(run.status, 2);
    const QString err = QString::fromUtf8(run.err);
    EXPECT_EQ(err.count(u'\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith(u"quernix export: disk.raw: ")) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String(GetParam().says))) << err.toStdString();
    // A failure names the module the program tried.
    if (!err.contains(u"holds neither")) {
        const bool laidOut = !QString(QLatin1String(GetParam().make)).isEmpty();
        EXPECT_TRUE(err.contains(laidOut ? module : installed)) << err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, InstalledModule, ::testing::ValuesIn(ModuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quernix::image
