#pragma once

#include "registry/image/disk_image.h"

namespace quernix::image {

// A disk image read through The Sleuth Kit (and through it libqcow, libvhdi and libvshadow):
// what the disk-image module opens.
class SleuthKitImage final : public DiskImage {
public:
    // Throws SourceError as openDiskImage.
    SleuthKitImage(const QString& path, ImageFormat format);
    ~SleuthKitImage() override;
    SleuthKitImage(const SleuthKitImage&) = delete;
    SleuthKitImage& operator=(const SleuthKitImage&) = delete;

    const QString& path() const override { return path_; }
    ImageFormat format() const override { return format_; }
    std::int64_t size() const override;
    const QString& partitionTable() const override { return table_; }
    const std::vector<Volume>& volumes() const override { return volumes_; }
    const QStringList& notes() const override { return notes_; }
    std::unique_ptr<FileTree> files(int number, std::optional<int> snapshot,
                                    const QString& root) const override;

private:
    struct Parts;
    QString path_;
    ImageFormat format_;
    QString table_;
    std::vector<Volume> volumes_;
    QStringList notes_;
    std::unique_ptr<Parts> parts_;
};

} // namespace quernix::image
