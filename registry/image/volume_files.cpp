/*
 * Serves the files of one opened file system under paths that begin with a root name. inside()
 * strips that root, open() finds the file, and kind(), read() and modified() build on open(),
 * while entries() lists the folder directly. A path that leads nowhere gives Missing or an empty
 * result, except in read(), which throws SourceError.
 */
#include "registry/image/volume_files.h"

#include "registry/model/source_error.h"

#include <algorithm>

namespace quernix::image {
namespace {

// Hive offsets are 32-bit: no registry file is larger.
constexpr TSK_OFF_T LargestFile = TSK_OFF_T(1) << 32;
constexpr std::size_t ReadStep = std::size_t(1) << 20;

} // namespace

// keep_ is declared before files_ and so destroyed after it: the file system closes while what it
// reads through is still there.
VolumeFiles::VolumeFiles(FilesPtr files, std::shared_ptr<void> keep, QString root)
    : keep_(std::move(keep)), files_(std::move(files)), root_(std::move(root)) {}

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
    FilePtr file(tsk_fs_file_open(files_.get(), nullptr, name->constData()));
    // Callers use file->meta unchecked, so a name without metadata counts as missing. Clearing the
    // error keeps it out of a later tskError().
    if (!file || !file->meta) {
        tsk_error_reset();
        return nullptr;
    }
    // The file system finds names in any letter case; a path names a file as its folder lists
    // it, so that messages show the names on the volume, as a folder's would.
    const QByteArray last = name->mid(name->lastIndexOf('/') + 1);
    // Only the last part of the path is compared; it is empty for the root folder, which has no
    // name to match.
    if (!last.isEmpty() && (!file->name || last != file->name->name))
        return nullptr;
    return file;
}

FileTree::Kind VolumeFiles::kind(const QString& path) const {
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
    DirPtr dir(tsk_fs_dir_open(files_.get(), name->constData()));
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
    return names;
}

std::shared_ptr<const FileBytes> VolumeFiles::read(const QString& path) const {
    const FilePtr file = open(path);
    if (!file)
        throw SourceError(QStringLiteral("%1: cannot be read: no such file").arg(path));
    const TSK_OFF_T size = file->meta->size;
    if (size < 0 || size >= LargestFile)
        throw SourceError(QStringLiteral("%1: cannot be read: %2 bytes, more than any registry "
                                         "file holds")
                              .arg(path)
                              .arg(size));
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    // Reads 1 MiB at most at a time: 2.5 MiB take steps of 1, 1 and 0.5.
    for (TSK_OFF_T done = 0; done < size;) {
        const auto step = static_cast<std::size_t>(std::min<TSK_OFF_T>(size - done, ReadStep));
        const ssize_t read = tsk_fs_file_read(file.get(), done, bytes.data() + done, step,
                                              TSK_FS_FILE_READ_FLAG_NONE);
        // Zero counts as failure too, or the loop would never end. An empty file skips the loop.
        if (read <= 0)
            throw SourceError(QStringLiteral("%1: cannot be read at offset %2: %3")
                                  .arg(path)
                                  .arg(done)
                                  .arg(tskError()));
        done += read;
    }
    return holdBytes(std::move(bytes));
}

QDateTime VolumeFiles::modified(const QString& path) const {
    const FilePtr file = open(path);
    if (!file)
        return {};
    // mtime is in seconds and mtime_nano adds the fraction: 10 s and 500000000 ns give 10500 ms.
    return QDateTime::fromMSecsSinceEpoch(
        qint64(file->meta->mtime) * 1000 + file->meta->mtime_nano / 1000000, Qt::UTC);
}

} // namespace quernix::image
