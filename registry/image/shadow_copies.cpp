/*
 * Lists the shadow copies of one volume and opens each as a disk of its own. libvshadow reads
 * through libbfio, whose callbacks here serve a Stretch, the volume's byte range on the disk
 * image. The constructor checks for a shadow copy header, opens the volume and notes each store's
 * creation time; store() then hands a store to The Sleuth Kit through a StoreReader. The shared
 * Volume keeps the libraries' handles open until the ShadowCopies and its last opened store are
 * gone.
 */
#include "registry/image/shadow_copies.h"

#include "registry/model/source_error.h"

#include <cstdio>
#include <libbfio.h>
#include <libvshadow.h>

namespace quernix::image {
namespace {

// Windows counts FILETIME in 100-nanosecond steps since 1601-01-01.
QDateTime fromFileTime(std::uint64_t fileTime) {
    constexpr std::int64_t UnixEpoch = 116444736000000000; // 1970-01-01 as a FILETIME
    // A millisecond is 10000 such steps, and the rest is cut off: 10000000 steps past the epoch
    // give 1000 ms, 1970-01-01 00:00:01 UTC.
    const auto since = static_cast<std::int64_t>(fileTime) - UnixEpoch;
    return QDateTime::fromMSecsSinceEpoch(since / 10000, Qt::UTC);
}

QString vshadowError(libvshadow_error_t*& error) {
    if (!error)
        return QStringLiteral("unreadable");
    char text[512] = {};
    libvshadow_error_sprint(error, text, sizeof text);
    libvshadow_error_free(&error);
    const QStringList lines = QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QStringLiteral("unreadable") : lines.last().simplified();
}

// A stretch of a disk as a file libbfio reads, with a position of its own.
struct Stretch {
    // Shared, so that the image stays open as long as libbfio holds the stretch.
    std::shared_ptr<TSK_IMG_INFO> disk;
    std::int64_t start = 0;
    std::int64_t size = 0;
    std::int64_t position = 0;
};

Stretch* stretchOf(intptr_t* handle) {
    return reinterpret_cast<Stretch*>(handle);
}

int freeStretch(intptr_t** handle, libbfio_error_t**) {
    delete stretchOf(*handle);
    *handle = nullptr;
    return 1;
}

int cloneStretch(intptr_t** copy, intptr_t* source, libbfio_error_t**) {
    *copy = reinterpret_cast<intptr_t*>(new Stretch(*stretchOf(source)));
    return 1;
}

int openStretch(intptr_t*, int flags, libbfio_error_t**) {
    return (flags & LIBBFIO_ACCESS_FLAG_WRITE) ? -1 : 1;
}

int closeStretch(intptr_t*, libbfio_error_t**) {
    return 0;
}

ssize_t readStretch(intptr_t* handle, uint8_t* buffer, size_t length, libbfio_error_t**) {
    Stretch& stretch = *stretchOf(handle);
    // A read stops at the stretch's end: at position 900 of 1000, a request for 512 gives 100.
    // Past the end, left is 0 and so is the result.
    const std::int64_t left = std::max<std::int64_t>(0, stretch.size - stretch.position);
    const auto wanted = static_cast<size_t>(std::min<std::int64_t>(left, std::int64_t(length)));
    if (wanted == 0)
        return 0;
    const ssize_t read = tsk_img_read(stretch.disk.get(), stretch.start + stretch.position,
                                      reinterpret_cast<char*>(buffer), wanted);
    if (read > 0)
        stretch.position += read;
    return read < 0 ? -1 : read;
}

ssize_t writeStretch(intptr_t*, const uint8_t*, size_t, libbfio_error_t**) {
    return -1;
}

off64_t seekStretch(intptr_t* handle, off64_t offset, int whence, libbfio_error_t**) {
    Stretch& stretch = *stretchOf(handle);
    const std::int64_t base = whence == SEEK_CUR   ? stretch.position
                              : whence == SEEK_END ? stretch.size
                                                   : 0;
    // A target before the start is refused: from position 100, SEEK_CUR with -101 fails. One past
    // the end is allowed, and reading there gives 0.
    if (offset < -base)
        return -1;
    stretch.position = base + offset;
    return stretch.position;
}

int stretchExists(intptr_t*, libbfio_error_t**) {
    return 1;
}

int stretchIsOpen(intptr_t*, libbfio_error_t**) {
    return 1;
}

// The stretch's size, not the disk's, so that the volume's end counts as the end of the file.
int stretchSize(intptr_t* handle, size64_t* size, libbfio_error_t**) {
    *size = static_cast<size64_t>(stretchOf(handle)->size);
    return 1;
}

// Reads one store of a volume for The Sleuth Kit.
class StoreReader : public DiskReader {
public:
    StoreReader(std::shared_ptr<void> volume, libvshadow_store_t* store, std::int64_t size)
        : volume_(std::move(volume)), store_(store), size_(size) {}
    // Frees the store it was given; volume_ is let go after this body, so the volume is still open
    // here.
    ~StoreReader() override { libvshadow_store_free(&store_, nullptr); }
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    std::int64_t size() const override { return size_; }
    std::int64_t read(std::int64_t offset, char* buffer, std::size_t length) override {
        return libvshadow_store_read_buffer_at_offset(store_, buffer, length, offset, nullptr);
    }

private:
    std::shared_ptr<void> volume_; // what the store reads through
    libvshadow_store_t* store_;
    std::int64_t size_;
};

} // namespace

struct ShadowCopies::Volume {
    libbfio_handle_t* file = nullptr;
    libvshadow_volume_t* volume = nullptr;
    bool opened = false;
    std::int64_t size = 0;

    // Undoes the constructor's steps backwards, as far as they got; freeing the file also deletes
    // the Stretch through freeStretch(). It runs too when the ShadowCopies constructor throws, as
    // volume_ is complete by then.
    ~Volume() {
        if (opened)
            libvshadow_volume_close(volume, nullptr);
        if (volume)
            libvshadow_volume_free(&volume, nullptr);
        if (file)
            libbfio_handle_free(&file, nullptr);
    }
};

ShadowCopies::ShadowCopies(std::shared_ptr<TSK_IMG_INFO> disk, std::int64_t offset,
                           std::int64_t size, const QString& shownAs)
    : volume_(std::make_shared<Volume>()) {
    const auto fail = [&](const QString& reason) {
        throw SourceError(
            QStringLiteral("%1: its shadow copies cannot be read: %2").arg(shownAs, reason));
    };
    // Owned by hand until libbfio takes it: deleted below if the handle cannot be made, by
    // freeStretch() once it is.
    auto* stretch = new Stretch{std::move(disk), offset, size, 0};
    if (libbfio_handle_initialize(&volume_->file, reinterpret_cast<intptr_t*>(stretch), freeStretch,
                                  cloneStretch, openStretch, closeStretch, readStretch,
                                  writeStretch, seekStretch, stretchExists, stretchIsOpen,
                                  stretchSize, LIBBFIO_FLAG_IO_HANDLE_MANAGED, nullptr) != 1) {
        delete stretch;
        fail(QStringLiteral("out of memory"));
    }
    libvshadow_error_t* error = nullptr;
    // Anything but 1, an error included, counts as no shadow copies: created() stays empty and
    // there is no volume for store() to open.
    if (libvshadow_check_volume_signature_file_io_handle(volume_->file, &error) != 1) {
        if (error)
            libvshadow_error_free(&error);
        return;
    }
    if (libvshadow_volume_initialize(&volume_->volume, &error) != 1)
        fail(vshadowError(error));
    if (libvshadow_volume_open_file_io_handle(volume_->volume, volume_->file, LIBVSHADOW_OPEN_READ,
                                              &error) != 1)
        fail(vshadowError(error));
    volume_->opened = true;
    volume_->size = size;
    int count = 0;
    if (libvshadow_volume_get_number_of_stores(volume_->volume, &count, &error) != 1)
        fail(vshadowError(error));
    for (int i = 0; i < count; ++i) {
        libvshadow_store_t* store = nullptr;
        std::uint64_t created = 0;
        if (libvshadow_volume_get_store(volume_->volume, i, &store, &error) != 1)
            fail(vshadowError(error));
        const int read = libvshadow_store_get_creation_time(store, &created, &error);
        // Freed before the result is looked at, so that a failure does not leave the store open.
        libvshadow_store_free(&store, nullptr);
        if (read != 1)
            fail(vshadowError(error));
        created_.push_back(fromFileTime(created));
    }
}

ShadowCopies::~ShadowCopies() = default;

ImagePtr ShadowCopies::store(std::size_t index) const {
    libvshadow_store_t* store = nullptr;
    libvshadow_error_t* error = nullptr;
    if (libvshadow_volume_get_store(volume_->volume, static_cast<int>(index), &store, &error) != 1)
        throw SourceError(vshadowError(error));
    size64_t size = 0;
    // If the store's own size cannot be had, it gets the volume's size, as given to the
    // constructor.
    if (libvshadow_store_get_volume_size(store, &size, nullptr) != 1)
        size = static_cast<size64_t>(volume_->size);
    // The reader takes over the store and a share of the volume, so the image can outlive this
    // object.
    return openReader(
        std::make_unique<StoreReader>(volume_, store, static_cast<std::int64_t>(size)));
}

} // namespace quernix::image
