#pragma once

#include "registry/image/disk_image.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace quernix::image {

// What the disk-image module gives: the readers of images through The Sleuth Kit and the libyal
// libraries, which only it links, so that a program that opens no image loads none of them.
struct ImageModule {
    std::unique_ptr<DiskImage> (*open)(const QString& path, ImageFormat format);
    QStringList (*files)(const QString& path, ImageFormat format);
};
inline constexpr char ImageModuleSymbol[] = "quernixImageModule";

// How to find the module's file, asked when openDiskImage or diskImageFiles first needs it, so
// that a program that opens no image does not even look; a program sets it before it opens any
// source.
void setImageModuleFinder(std::function<QString()> find);

} // namespace quernix::image
