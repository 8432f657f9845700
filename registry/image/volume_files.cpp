#include "registry/image/volume_files.h"

#include "registry/image/touch_filled_bytes.h"
#include "registry/model/source_error.h"

#include <QHash>
#include <algorithm>
#include <mutex>
#include <vector>

namespace quernix::image {
namespace {

// Hive offsets are 32-bit: no registry file is larger.
constexpr TSK_OFF_T LargestFile = TSK_OFF_T(1) << 32;
constexpr std::size_t ReadStep = std::size_t(1) << 20;

} // namespace

struct VolumeFiles::Volume {
    std::shared_ptr<void> keep; // closed after the file system
    FilesPtr files;
    std::mutex lock;
    // What lookups found, under the lock: a volume read-only never changes, and opening the
    // installation asks for the same few paths and folders again and again, each a walk of the
    // file system from its root.
    QHash<QByteArray, std::optional<TSK_INUM_T>> found;
    QHash<QByteArray, QStringList> listed;

    // Copies of the file system that files read ahead through, kept for the next file when one is
    // done with: opening one may read every segment of an image. Few, as each holds every file
    // the image is made of open.
    std::mutex copiesLock;
    std::vector<Copy> idleCopies;
    int copies = 0; // idle or in use
};

namespace {

std::int64_t readFile(TSK_FS_FILE* file, std::int64_t offset, char* buffer, std::size_t length,
                      QString& error) {
    const ssize_t read = tsk_fs_file_read(file, offset, buffer, length, TSK_FS_FILE_READ_FLAG_NONE);
    if (read < 0)
        error = tskError();
    return read;
}

// A file of the volume kept open for reading its bytes, closed under the volume's lock.
class OpenFile {
public:
    OpenFile(std::shared_ptr<VolumeFiles::Volume> volume, FilePtr file)
        : volume_(std::move(volume)), file_(std::move(file)) {}
    ~OpenFile() {
        const std::lock_guard lock(volume_->lock);
        file_.reset();
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::int64_t read(std::int64_t offset, char* buffer, std::size_t length, QString& error) {
        const std::lock_guard lock(volume_->lock);
        return readFile(file_.get(), offset, buffer, length, error);
    }

private:
    std::shared_ptr<VolumeFiles::Volume> volume_;
    FilePtr file_;
};

constexpr int MostCopies = 2;

// A file opened on a copy of the file system, closed before the copy goes back to the volume.
class CopiedFile {
public:
    CopiedFile(std::shared_ptr<VolumeFiles::Volume> volume, VolumeFiles::Copy copy)
        : volume_(std::move(volume)), copy_(std::move(copy)) {}
    ~CopiedFile() {
        file_.reset();
        const std::lock_guard lock(volume_->copiesLock);
        volume_->idleCopies.push_back(std::move(copy_));
    }
    CopiedFile(const CopiedFile&) = delete;
    CopiedFile& operator=(const CopiedFile&) = delete;

    bool open(TSK_INUM_T inode) {
        file_.reset(tsk_fs_file_open_meta(copy_.files.get(), nullptr, inode));
        if (file_ && file_->meta)
            return true;
        tsk_error_reset();
        return false;
    }

    std::int64_t read(std::int64_t offset, char* buffer, std::size_t length, QString& error) {
        return readFile(file_.get(), offset, buffer, length, error);
    }

private:
    std::shared_ptr<VolumeFiles::Volume> volume_;
    VolumeFiles::Copy copy_;
    FilePtr file_;
};

// The file `inode` read through a copy of the file system of its own, or an empty reader when
// every copy is in use or none opens.
ReadAt readThroughCopy(const std::shared_ptr<VolumeFiles::Volume>& volume,
                       const VolumeFiles::OpenCopy& openCopy, TSK_INUM_T inode) {
    std::optional<VolumeFiles::Copy> copy;
    {
        const std::lock_guard lock(volume->copiesLock);
        if (!volume->idleCopies.empty()) {
            copy = std::move(volume->idleCopies.back());
            volume->idleCopies.pop_back();
        } else if (volume->copies < MostCopies) {
            ++volume->copies;
        } else {
            return {};
        }
    }
    if (!copy) {
        copy = openCopy();
        if (!copy->files) {
            const std::lock_guard lock(volume->copiesLock);
            --volume->copies;
            return {};
        }
    }
    auto file = std::make_shared<CopiedFile>(volume, std::move(*copy));
    if (!file->open(inode))
        return {};
    return [file](std::int64_t offset, char* buffer, std::size_t length, QString& error) {
        return file->read(offset, buffer, length, error);
    };
}

std::shared_ptr<const FileBytes> readWhole(const QString& path, std::size_t size, OpenFile& file) {
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    for (std::size_t done = 0; done < size;) {
        const std::size_t step = std::min(size - done, ReadStep);
        QString error;
        const std::int64_t read = file.read(std::int64_t(done), bytes.data() + done, step, error);
        if (read <= 0)
            throw SourceError(QStringLiteral("%1: cannot be read at offset %2: %3")
                                  .arg(path)
                                  .arg(done)
                                  .arg(read == 0 ? QStringLiteral("unreadable") : error));
        done += std::size_t(read);
    }
    return holdBytes(std::move(bytes));
}

} // namespace

VolumeFiles::VolumeFiles(FilesPtr files, std::shared_ptr<void> keep, QString root,
                         OpenCopy openCopy)
    : volume_(std::make_shared<Volume>()), root_(std::move(root)), openCopy_(std::move(openCopy)) {
    volume_->keep = std::move(keep);
    volume_->files = std::move(files);
}

std::optional<QByteArray> VolumeFiles::inside(const QString& path) const {
    if (!path.startsWith(root_))
        return std::nullopt;
    // With root "disk", "disk/a" gives "/a" and "disk" gives "/", but "disk2/a" is refused since
    // no slash follows the root.
    const QString rest = path.mid(root_.size());
    if (!rest.isEmpty() && !rest.startsWith(u'/'))
        return std::nullopt;
    return rest.isEmpty() ? QByteArray("/") : rest.toUtf8();
}

FilePtr VolumeFiles::open(const QString& path) const {
    const auto name = inside(path);
    if (!name)
        return nullptr;
    if (const auto known = volume_->found.constFind(*name); known != volume_->found.cend()) {
        if (!*known)
            return nullptr;
        FilePtr file(tsk_fs_file_open_meta(volume_->files.get(), nullptr, **known));
        if (!file || !file->meta) {
            tsk_error_reset();
            return nullptr;
        }
        return file;
    }
    FilePtr file = lookUp(*name);
    volume_->found.insert(*name, file ? std::optional(file->meta->addr) : std::nullopt);
    return file;
}

FilePtr VolumeFiles::lookUp(const QByteArray& name) const {
    FilePtr file(tsk_fs_file_open(volume_->files.get(), nullptr, name.constData()));
    if (!file || !file->meta) {
        tsk_error_reset();
        return nullptr;
    }
    // The file system finds names in any letter case; a path names a file as its folder lists
    // it, so that messages show the names on the volume, as a folder's would.
    const QByteArray last = name.mid(name.lastIndexOf('/') + 1);
    if (!last.isEmpty() && (!file->name || last != file->name->name))
        return nullptr;
    return file;
}

FileTree::Kind VolumeFiles::kind(const QString& path) const {
    const std::lock_guard lock(volume_->lock);
    const FilePtr file = open(path);
    if (!file)
        return Kind::Missing;
    if (TSK_FS_IS_DIR_META(file->meta->type))
        return Kind::Folder;
    return file->meta->type == TSK_FS_META_TYPE_REG ? Kind::File : Kind::Other;
}

QStringList VolumeFiles::entries(const QString& path) const {
    const auto name = inside(path);
    if (!name)
        return {};
    const std::lock_guard lock(volume_->lock);
    if (const auto known = volume_->listed.constFind(*name); known != volume_->listed.cend())
        return *known;
    DirPtr dir(tsk_fs_dir_open(volume_->files.get(), name->constData()));
    if (!dir) {
        tsk_error_reset();
        return {};
    }
    QStringList names;
    for (std::size_t i = 0; i < tsk_fs_dir_getsize(dir.get()); ++i) {
        const FilePtr entry(tsk_fs_dir_get(dir.get(), i));
        if (!entry || !entry->name || (entry->name->flags & TSK_FS_NAME_FLAG_UNALLOC))
            continue;
        const QString entryName = QString::fromUtf8(entry->name->name);
        if (entryName != u"." && entryName != u"..")
            names << entryName;
    }
    tsk_error_reset();
    names.sort();
    names.removeDuplicates();
    volume_->listed.insert(*name, names);
    return names;
}

std::shared_ptr<const FileBytes> VolumeFiles::read(const QString& path) const {
    std::unique_lock lock(volume_->lock);
    FilePtr opened = open(path);
    if (!opened)
        throw SourceError(QStringLiteral("%1: cannot be read: no such file").arg(path));
    const TSK_OFF_T size = opened->meta->size;
    const TSK_INUM_T inode = opened->meta->addr;
    if (size < 0 || size >= LargestFile)
        throw SourceError(QStringLiteral("%1: cannot be read: %2 bytes, more than any registry "
                                         "file holds")
                              .arg(path)
                              .arg(size));
    lock.unlock();
    auto file = std::make_shared<OpenFile>(volume_, std::move(opened));
    const auto length = static_cast<std::size_t>(size);
    // An image cut short is told now, as reading it whole tells it, not as zeros later.
    char last[512];
    const std::size_t tail = std::min(length, sizeof last);
    QString error;
    if (tail > 0 &&
        file->read(std::int64_t(length - tail), last, tail, error) == std::int64_t(tail))
        if (auto bytes = bytesFilledOnTouch(
                length,
                [file](std::int64_t offset, char* buffer, std::size_t count, QString& why) {
                    return file->read(offset, buffer, count, why);
                },
                openCopy_ ? OpenReadAt([volume = volume_, openCopy = openCopy_, inode] {
                    return readThroughCopy(volume, openCopy, inode);
                })
                          : OpenReadAt(),
                path))
            return bytes;
    return readWhole(path, length, *file);
}

QDateTime VolumeFiles::modified(const QString& path) const {
    const std::lock_guard lock(volume_->lock);
    const FilePtr file = open(path);
    if (!file)
        return {};
    return QDateTime::fromMSecsSinceEpoch(
        qint64(file->meta->mtime) * 1000 + file->meta->mtime_nano / 1000000, Qt::UTC);
}

} // namespace quernix::image
