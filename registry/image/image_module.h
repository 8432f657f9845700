#pragma once

#include "registry/image/disk_image.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace quernix::image {

// What the disk-image module gives: the readers of images through The Sleuth Kit and the libyal
// libraries, which only it links, so that a program that opens no image loads none of them.
struct ImageModule {
    std::unique_ptr<DiskImage> (*open)(const QString& path, ImageFormat format);
    QStringList (*files)(const QString& path, ImageFormat format);
};
inline constexpr char ImageModuleSymbol[] = "quernixImageModule";

// Where the module lies, for openDiskImage and diskImageFiles to load it from; a program sets
// it before it opens any source.
void setImageModuleFile(const QString& file);

} // namespace quernix::image
