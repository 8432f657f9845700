#include "registry/image/sleuth_kit_image.h"

#include "registry/image/open_disk.h"
#include "registry/image/shadow_copies.h"
#include "registry/image/tsk_handles.h"
#include "registry/image/volume_files.h"
#include "registry/model/native_path.h"
#include "registry/model/source_error.h"

#include <cstring>
#include <optional>
#include <vector>

namespace quernix::image {
namespace {

// A BitLocker volume's boot sector carries this in place of a file system's name.
constexpr char BitLockerSignature[] = "-FVE-FS-";
constexpr TSK_OFF_T FileSystemName = 3;

constexpr char NtfsSignature[] = "NTFS    ";

bool bootSectorNames(TSK_IMG_INFO* disk, std::int64_t offset, const char (&signature)[9]) {
    char name[8] = {};
    return tsk_img_read(disk, offset + FileSystemName, name, sizeof name) == sizeof name &&
           std::memcmp(name, signature, sizeof name) == 0;
}

// Why no file system opens on the volume: on one whose boot sector says NTFS, what The Sleuth
// Kit's NTFS reader finds wrong, rather than that no reader knows it.
QString fileSystemProblem(TSK_IMG_INFO* disk, std::int64_t offset) {
    const QString detected = tskError();
    if (!bootSectorNames(disk, offset, NtfsSignature))
        return QStringLiteral("no file system that The Sleuth Kit reads (%1)").arg(detected);
    if (TSK_FS_INFO* ntfs = tsk_fs_open_img(disk, offset, TSK_FS_TYPE_NTFS))
        tsk_fs_close(ntfs);
    return QStringLiteral("a damaged NTFS file system (%1)").arg(tskError());
}

// Detecting tries every file system The Sleuth Kit knows, and some of them (YAFFS2) read all of
// a large volume to tell: one whose boot sector names NTFS is opened as NTFS alone.
TSK_FS_TYPE_ENUM fileSystemType(TSK_IMG_INFO* disk, std::int64_t offset) {
    return bootSectorNames(disk, offset, NtfsSignature) ? TSK_FS_TYPE_NTFS : TSK_FS_TYPE_DETECT;
}

QString tableName(TSK_VS_TYPE_ENUM type) {
    switch (type) {
    case TSK_VS_TYPE_DOS:
        return QStringLiteral("MBR");
    case TSK_VS_TYPE_GPT:
        return QStringLiteral("GPT");
    default:
        return QString::fromUtf8(tsk_vs_type_toname(type));
    }
}

// A GPT header in the sector after the MBR, where a disk of 512-byte sectors keeps it.
bool holdsGptHeader(TSK_IMG_INFO* disk) {
    char signature[8] = {};
    return tsk_img_read(disk, 512, signature, sizeof signature) == sizeof signature &&
           std::memcmp(signature, "EFI PART", sizeof signature) == 0;
}

// An MBR holding the partition that guards a GPT disk from tools that know only MBRs.
bool guardsGpt(const TSK_VS_INFO& table) {
    if (table.vstype != TSK_VS_TYPE_DOS)
        return false;
    for (TSK_PNUM_T i = 0; i < table.part_count; ++i)
        if (const TSK_VS_PART_INFO* part = tsk_vs_part_get(&table, i);
            part && QByteArray(part->desc).endsWith("(0xee)"))
            return true;
    return false;
}

// Why the partition table at the start of a disk that holds no file system there does not
// open, rather than that it holds none; empty when there is none to tell of. An MBR is told
// by entries its reader refuses for more than a missing signature, which an NTFS boot sector
// also carries.
QString tableProblem(TSK_IMG_INFO* disk) {
    if (bootSectorNames(disk, 0, NtfsSignature))
        return {};
    const TSK_VS_TYPE_ENUM type = holdsGptHeader(disk) ? TSK_VS_TYPE_GPT : TSK_VS_TYPE_DOS;
    tsk_error_reset();
    if (VolumesPtr(tsk_vs_open(disk, 0, type)) ||
        (type == TSK_VS_TYPE_DOS && tsk_error_get_errno() == TSK_ERR_VS_MAGIC)) {
        tsk_error_reset();
        return {};
    }
    return QStringLiteral("its %1 partition table is damaged (%2)")
        .arg(tableName(type), tskError());
}

// The image's file as found when it was opened: a copy opened later by its name must find the
// same file, not another put there since, or it would read another disk. Its segments, extents
// and parents are not asked after, which would mean opening the image again: an image replaced
// is replaced whole.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity(const QString& path) {
    const PathStatus status = statPath(path);
    if (!status.exists())
        return std::nullopt;
    const struct stat& info = status.info;
    return FileIdentity{info.st_dev, info.st_ino, info.st_size,
                        std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The file system at `offset` opened again on a handle of its own on the disk, or no files where
// it cannot be, or where the image's file is no longer the one `opened` found.
VolumeFiles::Copy copyOfFiles(const QString& path, ImageFormat format, std::int64_t offset,
                              TSK_FS_TYPE_ENUM type, const std::optional<FileIdentity>& opened) {
    VolumeFiles::Copy copy;
    try {
        auto disk = std::shared_ptr<TSK_IMG_INFO>(openDisk(path, format).release(), TskCloser());
        if (!opened || identity(path) != opened)
            return copy;
        copy.files.reset(tsk_fs_open_img(disk.get(), offset, type));
        copy.keep = std::move(disk);
    } catch (const SourceError&) {
        // Without a copy, what reads ahead reads through the tree's own handle.
    }
    tsk_error_reset();
    return copy;
}

} // namespace

struct SleuthKitImage::Parts {
    std::shared_ptr<TSK_IMG_INFO> disk;
    std::optional<FileIdentity> opened;
    // Each volume's file system, opened once while listing, and its shadow copies.
    std::vector<std::shared_ptr<TSK_FS_INFO>> files;
    std::vector<std::unique_ptr<ShadowCopies>> shadows;
};

SleuthKitImage::SleuthKitImage(const QString& path, ImageFormat format)
    : path_(path), format_(format), parts_(std::make_unique<Parts>()) {
    parts_->disk = std::shared_ptr<TSK_IMG_INFO>(openDisk(path, format).release(), TskCloser());
    TSK_IMG_INFO* disk = parts_->disk.get();
    parts_->opened = identity(path);

    VolumesPtr table(tsk_vs_open(disk, 0, TSK_VS_TYPE_DETECT));
    // Telling the table, The Sleuth Kit reads a GPT disk whose header is damaged as the MBR that
    // guards it; its GPT reader alone falls back to the header's copy at the disk's end.
    if (table && guardsGpt(*table)) {
        tsk_error_reset();
        if (VolumesPtr gpt(tsk_vs_open(disk, 0, TSK_VS_TYPE_GPT)); gpt) {
            table = std::move(gpt);
            notes_ << QStringLiteral("%1: its GPT header is damaged; read through its copy at the "
                                     "disk's end")
                          .arg(path);
        } else {
            notes_ << QStringLiteral("%1: its GPT partition table is damaged (%2); read as the "
                                     "MBR that guards it")
                          .arg(path, tskError());
        }
        tsk_error_reset();
    }
    if (table) {
        table_ = tableName(table->vstype);
        for (TSK_PNUM_T i = 0; i < table->part_count; ++i) {
            const TSK_VS_PART_INFO* part = tsk_vs_part_get(table.get(), i);
            if (!part || !(part->flags & TSK_VS_PART_FLAG_ALLOC))
                continue;
            Volume volume;
            volume.offset = TSK_OFF_T(part->start) * table->block_size;
            volume.size = TSK_OFF_T(part->len) * table->block_size;
            volume.description = QString::fromUtf8(part->desc).trimmed();
            if (volume.description.isEmpty()) // a GPT entry without a name
                volume.description = table_ + QStringLiteral(" partition");
            if (volume.offset + volume.size > disk->size)
                notes_ << QStringLiteral("%1: truncated: volume %2 ends at byte %3, past the "
                                         "image's end at byte %4; what lies beyond is missing")
                              .arg(path)
                              .arg(volumes_.size() + 1)
                              .arg(volume.offset + volume.size)
                              .arg(disk->size);
            volumes_.push_back(volume);
        }
    } else {
        tsk_error_reset();
        volumes_.push_back(Volume{0, 0, disk->size, QStringLiteral("whole disk"), {}, {}, {}});
    }

    for (std::size_t i = 0; i < volumes_.size(); ++i) {
        Volume& volume = volumes_[i];
        volume.number = static_cast<int>(i) + 1;
        std::shared_ptr<TSK_FS_INFO> files;
        if (bootSectorNames(disk, volume.offset, BitLockerSignature)) {
            volume.problem =
                QStringLiteral("encrypted with BitLocker, which Quernix does not read");
        } else if (TSK_FS_INFO* opened =
                       tsk_fs_open_img(disk, volume.offset, fileSystemType(disk, volume.offset))) {
            files = std::shared_ptr<TSK_FS_INFO>(opened, TskCloser());
            volume.fileSystem = QString::fromUtf8(tsk_fs_type_toname(opened->ftype)).toUpper();
        } else {
            volume.problem = fileSystemProblem(disk, volume.offset);
        }
        std::unique_ptr<ShadowCopies> shadows;
        if (files && TSK_FS_TYPE_ISNTFS(files->ftype)) {
            shadows = std::make_unique<ShadowCopies>(
                parts_->disk, volume.offset, volume.size,
                QStringLiteral("%1 (volume %2)").arg(path).arg(volume.number));
            volume.snapshots = shadows->created();
        }
        parts_->files.push_back(std::move(files));
        parts_->shadows.push_back(std::move(shadows));
    }
    if (!table && !parts_->files.front()) {
        if (const QString problem = tableProblem(disk); !problem.isEmpty())
            throw SourceError(QStringLiteral("%1: %2").arg(path, problem));
        throw SourceError(QStringLiteral("%1: a %2 image that holds neither a partition table nor "
                                         "a file system at its start (%3)")
                              .arg(path, formatName(format), volumes_.front().problem));
    }
}

SleuthKitImage::~SleuthKitImage() = default;

std::int64_t SleuthKitImage::size() const {
    return parts_->disk->size;
}

std::unique_ptr<FileTree> SleuthKitImage::files(int number, std::optional<int> snapshot,
                                                const QString& root) const {
    if (number < 1 || number > int(volumes_.size()))
        throw SourceError(QStringLiteral("%1: no volume %2 (it holds %3)")
                              .arg(path_)
                              .arg(number)
                              .arg(volumes_.size()));
    const auto index = static_cast<std::size_t>(number - 1);
    const Volume& volume = volumes_[index];
    const std::shared_ptr<TSK_FS_INFO>& live = parts_->files[index];
    if (!live)
        throw SourceError(QStringLiteral("%1: volume %2 holds no file system to read (%3)")
                              .arg(path_)
                              .arg(number)
                              .arg(volume.problem));
    if (!snapshot) {
        // The tree closes its own copy of the file system; the listing's stays with the image.
        FilesPtr files(tsk_fs_open_img(parts_->disk.get(), volume.offset, live->ftype));
        if (!files)
            throw SourceError(QStringLiteral("%1: %2").arg(root, tskError()));
        return std::make_unique<VolumeFiles>(
            std::move(files), parts_->disk, root,
            [path = path_, format = format_, offset = volume.offset, type = live->ftype,
             opened = parts_->opened] { return copyOfFiles(path, format, offset, type, opened); });
    }
    if (*snapshot < 1 || *snapshot > int(volume.snapshots.size()))
        throw SourceError(QStringLiteral("%1: volume %2 has no snapshot %3 (it has %4 shadow "
                                         "copies)")
                              .arg(path_)
                              .arg(number)
                              .arg(*snapshot)
                              .arg(volume.snapshots.size()));
    std::shared_ptr<TSK_IMG_INFO> store(
        parts_->shadows[index]->store(static_cast<std::size_t>(*snapshot - 1)).release(),
        TskCloser());
    FilesPtr files(tsk_fs_open_img(store.get(), 0, live->ftype));
    if (!files)
        throw SourceError(QStringLiteral("%1: %2").arg(root, tskError()));
    return std::make_unique<VolumeFiles>(std::move(files), std::move(store), root);
}

} // namespace quernix::image
