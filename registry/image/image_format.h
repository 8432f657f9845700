#pragma once

#include "registry/model/file_bytes.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace quernix::image {

// The container a disk image comes in, told by its content.
enum class ImageFormat { Ewf, Qcow, Vhdx, Vhd, Vmdk, Raw };

// The format whose signature the file's first bytes or, for a fixed VHD, its last 512 hold: EWF
// "EVF\t\r\n\xff\0", qcow "QFI\xfb", VHDX "vhdxfile", VHD "conectix", VMDK "KDMV" or a "# Disk
// DescriptorFile" text; raw when the first sector ends in the boot signature 55 AA (an MBR, a
// protective MBR before GPT, or an NTFS or FAT boot sector). nullopt for anything else.
std::optional<ImageFormat> imageFormat(const FileBytes& file);

// The format as a user names it: "EWF (E01)", "qcow2", ...
QString formatName(ImageFormat format);

} // namespace quernix::image
