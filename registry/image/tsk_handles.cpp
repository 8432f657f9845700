#include "registry/image/tsk_handles.h"

#include <cstdlib>
#include <new>

namespace quernix::image {
namespace {

// The Sleuth Kit's image record first, so that it can be handed over as one, and what reads.
struct ReaderImage {
    TSK_IMG_INFO info;
    DiskReader* reader;
};

ssize_t readImage(TSK_IMG_INFO* info, TSK_OFF_T offset, char* buffer, size_t length) {
    return reinterpret_cast<ReaderImage*>(info)->reader->read(offset, buffer, length);
}

void closeImage(TSK_IMG_INFO* info) {
    auto* image = reinterpret_cast<ReaderImage*>(info);
    delete image->reader;
    std::free(image);
}

void describeImage(TSK_IMG_INFO*, FILE*) {}

} // namespace

QString tskError() {
    const char* text = tsk_error_get();
    QString error = text ? QString::fromUtf8(text).simplified() : QString();
    tsk_error_reset();
    return error.isEmpty() ? QStringLiteral("unreadable") : error;
}

ImagePtr openReader(std::unique_ptr<DiskReader> reader) {
    // The record is large (it holds a cache) and The Sleuth Kit expects it zeroed.
    auto* image = static_cast<ReaderImage*>(std::calloc(1, sizeof(ReaderImage)));
    if (!image)
        throw std::bad_alloc();
    image->info.tag = TSK_IMG_INFO_TAG;
    const std::int64_t size = reader->size();
    image->reader = reader.release();
    TSK_IMG_INFO* opened =
        tsk_img_open_external(image, size, 512, readImage, closeImage, describeImage);
    if (!opened) {
        closeImage(&image->info);
        return nullptr;
    }
    return ImagePtr(opened);
}

} // namespace quernix::image
