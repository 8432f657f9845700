// A damaged disk image gets one line naming the file and what is wrong, never a crash or a hang.
#include "registry/model/source_error.h"
#include "registry/sources/open_sources.h"
#include "tests/support/shell_run.h"
#include "tests/support/test_images.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

using testing::testImages;

// One row of the table. `make` has to leave a file called `image`, since the test opens that name
// in the scratch folder. The last two fields have defaults, so a row that expects just an error
// stops at `told`.
struct Damage {
    // Becomes the end of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    const char* image; // what the damaged image is called in the scratch folder
    // A bash command, run in the scratch folder with $I the test images' folder, that makes it.
    const char* make;
    // Matched as a substring, so a row may stop before a part that varies, such as a library's own
    // wording, or start in the middle of the message.
    const char* told; // in the error, or in a warning when `opens`
    // When true, any error fails the test and `warned` is not looked at.
    bool opens = false;
    // Null when the row expects no particular warning.
    const char* warned = nullptr; // in a warning before the error
};

// The offsets follow from the layouts. The volume in mbr.raw starts at sector 2048, byte 1048576,
// so seek=1048579 writes three bytes into its boot sector, and cluster 4 lies at 1048576 + 4 *
// 4096 = 1064960, which is 1040 blocks of 1024. A GPT header starts at byte 512 with its entries'
// place 72 bytes in, hence 584; in the last sector that is size - 512 + 72 = size - 440. VHD
// numbers are big-endian counts of 512-byte sectors: 0x7fffffff * 512 = 1099511627264.
const Damage Damages[] = {
    {"truncated_qcow2", "disk.qcow2", "head -c 1500000 $I/disk.qcow2 > disk.qcow2",
     "disk.qcow2: truncated or damaged: its last sector"},
    {"truncated_vhdx", "dynamic.vhdx", "head -c 9000000 $I/dynamic.vhdx > dynamic.vhdx",
     "dynamic.vhdx: truncated or damaged: its last sector"},
    {"truncated_vhd", "dynamic.vhd", "head -c 5000000 $I/dynamic.vhd > dynamic.vhd",
     "dynamic.vhd: truncated or damaged: unable to read file footer"},
    {"truncated_last_segment", "disk.E01",
     "cp $I/disk.E0[1-4] . && head -c 1000000 $I/disk.E05 > disk.E05",
     "disk.E01: its segments are incomplete: 5 found beside it, up to disk.E05"},
    {"missing_second_segment", "disk.E01", "cp $I/disk.E01 $I/disk.E03 .",
     "disk.E01: its segments are incomplete: 1 found beside it, up to disk.E01; the next one is "
     "missing or damaged"},
    {"truncated_raw", "mbr.raw", "head -c 6000000 $I/mbr.raw > mbr.raw",
     "mbr.raw: truncated: volume 1 ends at byte 17825792, past the image's end at byte 6000000",
     true},
    {"renamed_monolithic_vmdk", "renamed.vmdk", "cp $I/sparse.vmdk renamed.vmdk",
     "renamed.vmdk: the extent file"},
    {"missing_parent", "child.qcow2",
     "cp $I/disk.qcow2 parent.qcow2 && qemu-img create -q -f qcow2 -b parent.qcow2 -F qcow2 "
     "child.qcow2 && rm parent.qcow2",
     "child.qcow2: a differencing disk whose parent parent.qcow2 is missing"},
    {"missing_vhd_parent", "child.vhd", "cp $I/child.vhd .",
     "child.vhd: a differencing disk whose parent parent.vhd is missing"},
    {"vhd_child_table_past_its_end", "sectors.vhd",
     "cp $I/sectors.vhd $I/parent.vhd . && printf '\\xff\\xff\\xff\\xff' | dd of=sectors.vhd bs=1 "
     "seek=540 conv=notrunc status=none",
     "sectors.vhd: its block table of 4294967295 entries at byte 1536 lies past its end"},
    // The block table lies at byte 1536: its first entry sent far past the end.
    {"vhd_child_block_past_its_end", "sectors.vhd",
     "cp $I/sectors.vhd $I/parent.vhd . && printf '\\x7f\\xff\\xff\\xff' | dd of=sectors.vhd bs=1 "
     "seek=1536 conv=notrunc status=none",
     "sectors.vhd: truncated or damaged: its block 0 at byte 1099511627264 lies past its end "
     "at byte"},
    {"missing_vhdx_parent", "child.vhdx", "cp $I/child.vhdx .",
     "child.vhdx: a differencing disk whose parent C:\\Disks\\parent.vhdx is missing"},
    {"damaged_partition_table", "mbr.raw",
     "cp $I/mbr.raw . && printf '\\xff\\xff\\xff\\x7f' | dd of=mbr.raw bs=1 seek=454 "
     "conv=notrunc status=none",
     "mbr.raw: its MBR partition table is damaged (Invalid sector address"},
    // Its first entries' place at byte 584 of the header, and of its copy in the last sector.
    {"damaged_gpt_header", "gpt.raw",
     "cp $I/gpt.raw . && printf '\\xff\\xff\\xff\\xff\\xff\\xff' | dd of=gpt.raw bs=1 seek=584 "
     "conv=notrunc status=none",
     "gpt.raw: its GPT header is damaged; read through its copy at the disk's end", true},
    {"damaged_gpt_header_and_copy", "gpt.raw",
     "cp $I/gpt.raw . && for at in 584 $(($(stat -c %s gpt.raw) - 440)); do "
     "printf '\\xff\\xff\\xff\\xff\\xff\\xff' | dd of=gpt.raw bs=1 seek=$at conv=notrunc "
     "status=none; done",
     "gpt.raw: no Windows installation (Windows/System32/config) on any volume (volume 1: no file "
     "system",
     false, "gpt.raw: its GPT partition table is damaged ("},
    // Its one entry's first and last sector zeroed.
    {"gpt_listing_no_volume", "gpt.raw",
     "cp $I/gpt.raw . && dd if=/dev/zero of=gpt.raw bs=1 seek=1056 count=16 conv=notrunc "
     "status=none",
     "gpt.raw: no Windows installation (Windows/System32/config) on any volume (its GPT partition "
     "table lists none)"},
    {"damaged_boot_sector", "mbr.raw",
     "cp $I/mbr.raw . && dd if=/dev/zero of=mbr.raw bs=512 seek=2048 count=1 conv=notrunc "
     "status=none",
     "mbr.raw: no Windows installation (Windows/System32/config) on any volume (volume 1: no file "
     "system that The Sleuth Kit reads"},
    // mkntfs lays the MFT at cluster 4 of 4096 bytes.
    {"damaged_mft", "mbr.raw",
     "cp $I/mbr.raw . && dd if=/dev/urandom of=mbr.raw bs=1024 seek=1040 count=4 conv=notrunc "
     "status=none",
     "(volume 1: a damaged NTFS file system ("},
    {"bitlocker", "mbr.raw",
     "cp $I/mbr.raw . && printf -- '-FVE-FS-' | dd of=mbr.raw bs=1 seek=1048579 conv=notrunc "
     "status=none",
     "(volume 1: encrypted with BitLocker, which Quernix does not read)"},
    {"no_installation", "empty.ntfs", "cp $I/empty.ntfs .",
     "empty.ntfs: no Windows installation (Windows/System32/config) on any volume (volume 1: "
     "NTFS)"},
};

class DamagedImage : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedImage, IsToldInOneLineNamingIt) {
    // Comes first because the rows' commands read from the images' folder and would fail at the
    // status check below without it.
    if (!testImages().skipReason.isEmpty())
        GTEST_SKIP() << testImages().skipReason.toStdString();
    const Damage& damage = GetParam();
    // A new folder for each row: many rows write the same name, such as mbr.raw, and a parent disk
    // left by another row would be found beside its child.
    QTemporaryDir dir;
    // No program is passed, as the commands use just shell tools. Both places are filled in one
    // call, so a percent sign in the folder's path or in a command, as in `stat -c %s`, is not
    // taken for a place to fill.
    const auto made = testing::runShell(
        dir.path(), QString(), QStringLiteral("I='%1'; %2").arg(testImages().dir, damage.make));
    // Stops here when the image was not made; otherwise the failure would look like a wrong
    // message.
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    SourceRequest request;
    request.sources = {dir.filePath(QLatin1String(damage.image))};
    QStringList warnings;
    // Stays empty when opening succeeds, which then fails the `told` check of a row that expects
    // an error.
    QString error;
    try {
        // The warnings are gathered outside the try block, so those given before a throw can still
        // be checked.
        openSources(request, [&](const QString& w) { warnings << w; });
    } catch (const SourceError& e) {
        error = QString::fromUtf8(e.what());
    }
    const QString told = QLatin1String(damage.told);
    if (damage.opens) {
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        // `told` holds no line break, so a match in the joined text lies within a single warning.
        EXPECT_TRUE(warnings.join(u'\n').contains(told)) << warnings.join(u'\n').toStdString();
        return;
    }
    // For damage that is passed over at first: with both GPT headers damaged, the table's damage
    // is a warning and the error is that no installation was found.
    if (damage.warned) {
        EXPECT_TRUE(warnings.join(u'\n').contains(QLatin1String(damage.warned)))
            << warnings.join(u'\n').toStdString();
    }
    EXPECT_TRUE(error.contains(told)) << error.toStdString();
    // The source's path as requested must lead, even where another file is at fault, as with a cut
    // disk.E05 told under disk.E01. It also covers rows whose `told` starts at "(volume 1" and
    // names no file.
    EXPECT_TRUE(error.startsWith(request.sources.front())) << error.toStdString();
    EXPECT_FALSE(error.contains(u'\n')) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedImage, ::testing::ValuesIn(Damages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quernix
