// Disk images are told by their content: each container's signature, and what is none.
#include "registry/image/image_format.h"

#include <gtest/gtest.h>

namespace quernix::image {
namespace {

// One file to identify, given by its first bytes, its last bytes if they matter, and the answer
// expected. A format of std::nullopt means the content must not be taken for a disk image.
struct Signature {
    const char* name;
    QByteArray head;
    QByteArray tail; // the file's last bytes
    std::optional<ImageFormat> format;
};

// Pads with zeros to 512 bytes and, if asked, puts 55 AA in the last two, at offsets 510 and 511.
QByteArray sector(QByteArray start, bool bootSignature) {
    start.resize(512, '\0');
    if (bootSignature) {
        start[510] = '\x55';
        start[511] = '\xaa';
    }
    return start;
}

// Heads with a zero byte inside give their length, since a QByteArray made from a plain literal
// ends at the first zero.
const Signature Signatures[] = {
    {"ewf", QByteArray("EVF\x09\x0d\x0a\xff\x00\x01", 9), {}, ImageFormat::Ewf},
    {"qcow2", QByteArray("QFI\xfb\0\0\0\x03", 8), {}, ImageFormat::Qcow},
    {"vhdx", "vhdxfile", {}, ImageFormat::Vhdx},
    {"dynamic_vhd", "conectix", {}, ImageFormat::Vhd},
    {"fixed_vhd_by_its_footer", sector("", true), sector("conectix", false), ImageFormat::Vhd},
    {"sparse_vmdk", "KDMV\x01", {}, ImageFormat::Vmdk},
    {"vmdk_descriptor", "# Disk DescriptorFile\nversion=1\n", {}, ImageFormat::Vmdk},
    {"mbr_or_boot_sector", sector("\xeb\x52\x90NTFS    ", true), {}, ImageFormat::Raw},
    {"text", "just some text", {}, std::nullopt},
    {"sector_without_boot_signature", sector("\xeb\x52\x90NTFS    ", false), {}, std::nullopt},
    {"empty", {}, {}, std::nullopt},
    // A signature cut short is none.
    {"ewf_cut_short", "EVF\x09", {}, std::nullopt},
};

class ImageSignature : public ::testing::TestWithParam<Signature> {};

TEST_P(ImageSignature, TellsTheFormat) {
    const Signature& signature = GetParam();
    QByteArray file = signature.head;
    // The head is padded to 4096 bytes, so a 512-byte tail makes a file of 4608 whose footer
    // starts at 4096. The boot sector at the front must not win over that footer.
    if (!signature.tail.isEmpty()) {
        file.resize(4096, '\0');
        file += signature.tail;
    }
    EXPECT_EQ(imageFormat(*holdBytes(file)), signature.format);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageSignature, ::testing::ValuesIn(Signatures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quernix::image
