#pragma once

#include <QString>
#include <memory>
#include <tsk/libtsk.h>

namespace quernix::image {

struct TskCloser {
    void operator()(TSK_IMG_INFO* image) const { tsk_img_close(image); }
    void operator()(TSK_VS_INFO* volumes) const { tsk_vs_close(volumes); }
    void operator()(TSK_FS_INFO* files) const { tsk_fs_close(files); }
    void operator()(TSK_FS_FILE* file) const { tsk_fs_file_close(file); }
    void operator()(TSK_FS_DIR* dir) const { tsk_fs_dir_close(dir); }
};

using ImagePtr = std::unique_ptr<TSK_IMG_INFO, TskCloser>;
using VolumesPtr = std::unique_ptr<TSK_VS_INFO, TskCloser>;
using FilesPtr = std::unique_ptr<TSK_FS_INFO, TskCloser>;
using FilePtr = std::unique_ptr<TSK_FS_FILE, TskCloser>;
using DirPtr = std::unique_ptr<TSK_FS_DIR, TskCloser>;

// What The Sleuth Kit last said went wrong in this thread, on one line.
QString tskError();

// Bytes of a disk that The Sleuth Kit reads through: an image format it does not read itself,
// or a shadow copy.
class DiskReader {
public:
    virtual ~DiskReader() = default;
    virtual std::int64_t size() const = 0;
    // Reads `length` bytes at `offset` into `buffer`; gives how many were read, -1 on failure.
    virtual std::int64_t read(std::int64_t offset, char* buffer, std::size_t length) = 0;
};

// An image The Sleuth Kit reads through `reader`.
ImagePtr openReader(std::unique_ptr<DiskReader> reader);

} // namespace quernix::image
