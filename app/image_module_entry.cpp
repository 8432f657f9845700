// The disk-image module's entry: the readers that link The Sleuth Kit and the libyal libraries,
// loaded by the program only when a source is a disk image.
#include "registry/image/image_module.h"
#include "registry/image/open_disk.h"
#include "registry/image/sleuth_kit_image.h"

#include <QtGlobal>

namespace {

std::unique_ptr<quernix::image::DiskImage> openImage(const QString& path,
                                                     quernix::image::ImageFormat format) {
    return std::make_unique<quernix::image::SleuthKitImage>(path, format);
}

} // namespace

extern "C" Q_DECL_EXPORT const quernix::image::ImageModule quernixImageModule{
    &openImage, &quernix::image::diskFiles};
