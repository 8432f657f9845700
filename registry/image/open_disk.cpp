#include "registry/image/open_disk.h"

#include "registry/image/vhd_child_sectors.h"
#include "registry/model/native_path.h"
#include "registry/model/source_error.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <libewf.h>
#include <libqcow.h>
#include <libvhdi.h>
#include <libvmdk.h>
#include <optional>
#include <type_traits>

namespace quernix::image {
namespace {

// A differencing disk names its parent, which may name its own: a chain this long is a loop.
constexpr int MostParents = 16;
constexpr std::uint64_t Sector = 512;

// Both strings go in with one arg() call: a "%2" inside a path is then left as it is and not
// filled with the reason.
[[noreturn]] void fail(const QString& path, const QString& reason) {
    throw SourceError(QStringLiteral("%1: %2").arg(path, reason));
}

// The two libyal libraries of virtual machine disks, which share the shape of their calls.
struct Qcow {
    using File = libqcow_file_t;
    using Error = libqcow_error_t;
    static constexpr auto initialize = libqcow_file_initialize;
    static constexpr auto open = libqcow_file_open;
    static constexpr int ReadOnly = LIBQCOW_OPEN_READ;
    static constexpr auto close = libqcow_file_close;
    static constexpr auto free = libqcow_file_free;
    static constexpr auto mediaSize = libqcow_file_get_media_size;
    static constexpr auto readAt = libqcow_file_read_buffer_at_offset;
    static constexpr auto parentNameSize = libqcow_file_get_utf8_backing_filename_size;
    static constexpr auto parentName = libqcow_file_get_utf8_backing_filename;
    static constexpr auto setParent = libqcow_file_set_parent_file;
    static constexpr auto errorText = libqcow_error_backtrace_sprint;
    static constexpr auto errorFree = libqcow_error_free;
};

// Serves VHD and VHDX alike; what libqcow calls a backing file is a parent here, under the same
// member names.
struct Vhdi {
    using File = libvhdi_file_t;
    using Error = libvhdi_error_t;
    static constexpr auto initialize = libvhdi_file_initialize;
    static constexpr auto open = libvhdi_file_open;
    static constexpr int ReadOnly = LIBVHDI_OPEN_READ;
    static constexpr auto close = libvhdi_file_close;
    static constexpr auto free = libvhdi_file_free;
    static constexpr auto mediaSize = libvhdi_file_get_media_size;
    static constexpr auto readAt = libvhdi_file_read_buffer_at_offset;
    static constexpr auto parentNameSize = libvhdi_file_get_utf8_parent_filename_size;
    static constexpr auto parentName = libvhdi_file_get_utf8_parent_filename;
    static constexpr auto setParent = libvhdi_file_set_parent_file;
    static constexpr auto errorText = libvhdi_error_backtrace_sprint;
    static constexpr auto errorFree = libvhdi_error_free;
};

// A libyal backtrace on one line: its two innermost causes, which say what is wrong where, each
// without the name of the function that tells it.
QString causeOf(const char* backtrace) {
    // A line reads "function: message.", so the part after the first ": " is kept and its full
    // stop dropped. The wider cause comes first in the result: lines "a: cannot read." and "b:
    // cannot open." give "cannot open (cannot read)".
    QStringList causes;
    for (const QString& line : QString::fromUtf8(backtrace).split(u'\n', Qt::SkipEmptyParts)) {
        QString cause = line.section(QStringLiteral(": "), 1).simplified();
        if (cause.endsWith(u'.'))
            cause.chop(1);
        if (!cause.isEmpty() && causes.size() < 2)
            causes << cause;
    }
    if (causes.isEmpty())
        return QStringLiteral("unreadable");
    return causes.size() == 1 ? causes.front()
                              : QStringLiteral("%1 (%2)").arg(causes[1], causes[0]);
}

// The library's error on one line, freed.
template <typename Lib> QString takeError(typename Lib::Error*& error) {
    // A call can fail without setting an error, and there is then nothing to print or free.
    if (!error)
        return QStringLiteral("unreadable");
    char text[2048] = {};
    Lib::errorText(error, text, sizeof text);
    Lib::errorFree(&error);
    return causeOf(text);
}

// One open file of the library, and the parents it reads through.
template <typename Lib> class LibyalDisk : public DiskReader {
public:
    LibyalDisk(const QString& path, int depth) : path_(path) {
        typename Lib::Error* error = nullptr;
        if (Lib::initialize(&file_, &error) != 1)
            fail(path, takeError<Lib>(error));
        if (Lib::open(file_, encodePath(path).constData(), Lib::ReadOnly, &error) != 1) {
            Lib::free(&file_, nullptr);
            fail(path, QStringLiteral("truncated or damaged: %1").arg(takeError<Lib>(error)));
        }
        try {
            openParent(path, depth);
            size64_t size = 0;
            if (Lib::mediaSize(file_, &size, &error) != 1)
                fail(path, takeError<Lib>(error));
            size_ = static_cast<std::int64_t>(size);
            checkEnd(path);
        } catch (...) {
            release();
            throw;
        }
    }
    ~LibyalDisk() override { release(); }
    LibyalDisk(const LibyalDisk&) = delete;
    LibyalDisk& operator=(const LibyalDisk&) = delete;

    std::int64_t size() const override { return size_; }
    std::int64_t read(std::int64_t offset, char* buffer, std::size_t length) override {
        if (!childSectors_)
            return Lib::readAt(file_, buffer, length, offset, nullptr);
        // Each run of sectors from where it lies: the child or its parent.
        std::size_t done = 0;
        while (done < length) {
            const auto at = std::uint64_t(offset) + done;
            const std::uint64_t within = at % Sector;
            const auto run =
                childSectors_->runAt(at / Sector, (within + length - done + Sector - 1) / Sector);
            if (!run)
                return -1;
            const std::size_t bytes =
                std::min<std::uint64_t>(run->sectors * Sector - within, length - done);
            const std::int64_t read =
                run->inChild ? Lib::readAt(file_, buffer + done, bytes, std::int64_t(at), nullptr)
                             : parent_->read(std::int64_t(at), buffer + done, bytes);
            if (read != std::int64_t(bytes))
                return -1;
            done += bytes;
        }
        return std::int64_t(done);
    }

    // This disk's file and its parents', nearest first.
    QStringList files() const {
        QStringList files{path_};
        if (parent_)
            files += parent_->files();
        return files;
    }

private:
    // A truncated image lacks the data of its end, which the library reads from the file.
    void checkEnd(const QString& path) {
        char sector[512];
        // A disk of 1000 bytes is read from 488 for 512 bytes, one of 300 from 0 for 300, and an
        // empty one not at all.
        const std::int64_t last = std::max<std::int64_t>(0, size_ - std::int64_t(sizeof sector));
        typename Lib::Error* error = nullptr;
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size_, sizeof sector));
        if (length > 0 && Lib::readAt(file_, sector, length, last, &error) != ssize_t(length))
            fail(path, QStringLiteral("truncated or damaged: its last sector (at byte %1) cannot "
                                      "be read: %2")
                           .arg(last)
                           .arg(takeError<Lib>(error)));
    }

    void openParent(const QString& path, int depth) {
        size_t size = 0;
        if (Lib::parentNameSize(file_, &size, nullptr) != 1 || size <= 1)
            return;
        QByteArray name(static_cast<qsizetype>(size), '\0');
        if (Lib::parentName(file_, reinterpret_cast<uint8_t*>(name.data()), size, nullptr) != 1)
            fail(path, QStringLiteral("the name of its parent disk is unreadable"));
        // Windows writes the parent's full path on the machine that made it; only its file name
        // says where it is beside this one.
        const QString written = QString::fromUtf8(name.constData());
        const QString fileName = QString(written).replace(u'\\', u'/').section(u'/', -1);
        if (depth >= MostParents)
            fail(path, QStringLiteral("its parent disks lead more than %1 deep").arg(MostParents));
        QString parentPath = QFileInfo(path).dir().filePath(fileName);
        // qemu writes the path of the image it backs onto as given, often one of this system.
        const QString asWritten = QFileInfo(path).dir().filePath(written);
        if (!statPath(parentPath).isFile() && statPath(asWritten).isFile())
            parentPath = asWritten;
        if (fileName.isEmpty() || !statPath(parentPath).isFile())
            fail(path, QStringLiteral("a differencing disk whose parent %1 is missing (looked for "
                                      "beside it as %2)")
                           .arg(written, parentPath));
        parent_ = std::make_unique<LibyalDisk>(parentPath, depth + 1);
        typename Lib::Error* error = nullptr;
        if (Lib::setParent(file_, parent_->file_, &error) != 1)
            fail(path, QStringLiteral("its parent %1 does not fit it: %2")
                           .arg(parentPath, takeError<Lib>(error)));
        if constexpr (std::is_same_v<Lib, Vhdi>)
            if (auto sectors = VhdChildSectors::open(path))
                childSectors_.emplace(std::move(*sectors));
    }

    // Closes before freeing. From the destructor it runs ahead of the members' own destruction, so
    // the parent outlives the file that reads through it.
    void release() {
        Lib::close(file_, nullptr);
        Lib::free(&file_, nullptr);
    }

    QString path_;
    typename Lib::File* file_ = nullptr;
    std::unique_ptr<LibyalDisk> parent_;
    // A VHD differencing disk's own sectors, which libvhdi does not tell right.
    std::optional<VhdChildSectors> childSectors_;
    std::int64_t size_ = 0;
};

// The Sleuth Kit reads what segments it finds and zeros for the rest: a missing one is found
// here, where libewf tells that the set it globbed is incomplete.
void checkSegments(const QString& path) {
    const QByteArray name = encodePath(path);
    char** names = nullptr;
    int count = 0;
    libewf_error_t* error = nullptr;
    if (libewf_glob(name.constData(), std::size_t(name.size()), LIBEWF_FORMAT_UNKNOWN, &names,
                    &count, &error) != 1) {
        libewf_error_free(&error);
        return; // opening says what is wrong
    }
    libewf_handle_t* handle = nullptr;
    // Stays 0 when libewf cannot open the set, so that only a clear answer raises the error below;
    // the opening that follows then reports what is wrong.
    int corrupted = 0;
    if (libewf_handle_initialize(&handle, &error) == 1) {
        if (libewf_handle_open(handle, names, count, LIBEWF_OPEN_READ, &error) == 1) {
            corrupted = libewf_handle_segment_files_corrupted(handle, &error);
            libewf_handle_close(handle, nullptr);
        }
        libewf_handle_free(&handle, nullptr);
    }
    // The last name is copied out before the glob's list is freed. With two segments found, the
    // message says 2, up to the second one's name.
    const QString last = count > 0 ? QFileInfo(decodePath(names[count - 1])).fileName() : QString();
    libewf_glob_free(names, count, nullptr);
    if (error)
        libewf_error_free(&error);
    if (corrupted == 1)
        fail(path, QStringLiteral("its segments are incomplete: %1 found beside it, up to %2; the "
                                  "next one is missing or damaged")
                       .arg(count)
                       .arg(last));
}

ImagePtr openWithTsk(const QString& path, TSK_IMG_TYPE_ENUM type) {
    ImagePtr image(tsk_img_open_utf8_sing(encodePath(path).constData(), type, 0));
    if (!image) {
        const QString error = tskError();
        // A monolithic VMDK names itself as its extent: renamed, it no longer finds its data.
        static const QRegularExpression missing(QStringLiteral("no such file: ([^ ]+)\\."));
        // From "no such file: disk-flat.vmdk." the capture is "disk-flat.vmdk", without the
        // closing full stop.
        if (const auto match = missing.match(error); match.hasMatch())
            fail(path, QStringLiteral("the extent file %1 that it names is missing")
                           .arg(match.captured(1)));
        fail(path, error);
    }
    char sector[512];
    const TSK_OFF_T last = std::max<TSK_OFF_T>(0, image->size - TSK_OFF_T(sizeof sector));
    // Same reckoning as in LibyalDisk::checkEnd(), done here through The Sleuth Kit's own read.
    // The image closes itself when fail() throws.
    const auto length = static_cast<std::size_t>(std::min<TSK_OFF_T>(image->size, sizeof sector));
    if (length > 0 && tsk_img_read(image.get(), last, sector, length) != ssize_t(length))
        fail(path, QStringLiteral("truncated or damaged: its last sector (at byte %1) cannot be "
                                  "read: %2")
                       .arg(last)
                       .arg(tskError()));
    return image;
}

template <typename Lib> ImagePtr openWithLibyal(const QString& path) {
    // A damaged disk throws from the LibyalDisk constructor; a null image means that The Sleuth
    // Kit refused the reader, which openReader() has by then deleted.
    ImagePtr image = openReader(std::make_unique<LibyalDisk<Lib>>(path, 0));
    if (!image)
        fail(path, tskError());
    return image;
}

// libvmdk's handles are all one type, so each kind has a closer of its own.
struct VmdkHandleCloser {
    void operator()(libvmdk_handle_t* handle) const {
        libvmdk_handle_close(handle, nullptr);
        libvmdk_handle_free(&handle, nullptr);
    }
};
struct VmdkExtentCloser {
    void operator()(libvmdk_extent_descriptor_t* extent) const {
        libvmdk_extent_descriptor_free(&extent, nullptr);
    }
};

// The extent files a VMDK descriptor names, found beside it as The Sleuth Kit finds them; none
// when it cannot be read (opening it says why).
QStringList vmdkExtents(const QString& path) {
    libvmdk_handle_t* initialized = nullptr;
    if (libvmdk_handle_initialize(&initialized, nullptr) != 1)
        return {};
    libvmdk_error_t* error = nullptr;
    if (libvmdk_handle_open(initialized, encodePath(path).constData(), LIBVMDK_OPEN_READ, &error) !=
        1) {
        libvmdk_error_free(&error);
        libvmdk_handle_free(&initialized, nullptr);
        return {};
    }
    const std::unique_ptr<libvmdk_handle_t, VmdkHandleCloser> handle(initialized);
    int count = 0;
    if (libvmdk_handle_get_number_of_extents(handle.get(), &count, nullptr) != 1)
        return {};
    QStringList extents;
    for (int i = 0; i < count; ++i) {
        libvmdk_extent_descriptor_t* got = nullptr;
        if (libvmdk_handle_get_extent_descriptor(handle.get(), i, &got, nullptr) != 1)
            continue;
        const std::unique_ptr<libvmdk_extent_descriptor_t, VmdkExtentCloser> extent(got);
        std::size_t size = 0;
        if (libvmdk_extent_descriptor_get_utf8_filename_size(extent.get(), &size, nullptr) != 1 ||
            size <= 1)
            continue; // a zero extent, which no file holds
        QByteArray name(static_cast<qsizetype>(size), '\0');
        if (libvmdk_extent_descriptor_get_utf8_filename(
                extent.get(), reinterpret_cast<uint8_t*>(name.data()), size, nullptr) == 1)
            extents << QFileInfo(path).dir().filePath(QString::fromUtf8(name.constData()));
    }
    return extents;
}

// The files The Sleuth Kit reads for the image: a split raw image's or an EWF image's segments.
QStringList tskImageFiles(const QString& path, TSK_IMG_TYPE_ENUM type) {
    const ImagePtr image(tsk_img_open_utf8_sing(encodePath(path).constData(), type, 0));
    if (!image)
        fail(path, tskError());
    QStringList files;
    for (int i = 0; i < image->num_img; ++i)
        files << decodePath(image->images[i]);
    return files;
}

QStringList diskFilesBeyond(const QString& path, ImageFormat format) {
    switch (format) {
    case ImageFormat::Ewf:
        return tskImageFiles(path, TSK_IMG_TYPE_EWF_EWF);
    case ImageFormat::Raw:
        return tskImageFiles(path, TSK_IMG_TYPE_RAW);
    case ImageFormat::Vmdk:
        return vmdkExtents(path);
    case ImageFormat::Qcow:
        return LibyalDisk<Qcow>(path, 0).files();
    case ImageFormat::Vhd:
    case ImageFormat::Vhdx:
        return LibyalDisk<Vhdi>(path, 0).files();
    }
    return {};
}

} // namespace

QStringList diskFiles(const QString& path, ImageFormat format) {
    QStringList files = QStringList{path} + diskFilesBeyond(path, format);
    files.removeDuplicates();
    return files;
}

ImagePtr openDisk(const QString& path, ImageFormat format) {
    switch (format) {
    case ImageFormat::Ewf:
        checkSegments(path);
        return openWithTsk(path, TSK_IMG_TYPE_EWF_EWF);
    case ImageFormat::Vmdk:
        return openWithTsk(path, TSK_IMG_TYPE_VMDK_VMDK);
    case ImageFormat::Raw:
        return openWithTsk(path, TSK_IMG_TYPE_RAW);
    case ImageFormat::Qcow:
        return openWithLibyal<Qcow>(path);
    case ImageFormat::Vhd:
    case ImageFormat::Vhdx:
        return openWithLibyal<Vhdi>(path);
    }
    // Reached only by a value outside the enumerators; since fail() never returns, no return is
    // needed after it.
    fail(path, QStringLiteral("not a disk image"));
}

} // namespace quernix::image
