/*
 * Serves a file's bytes from a QByteArray kept in memory or from a read-only mapping, both behind
 * the pointer and size that the constructors set. mapFile opens the file, maps it through its
 * descriptor and moves the opened file into the mapping's owner, which can then ask whether the
 * file changed.
 */
#include "registry/model/file_bytes.h"

#include "registry/model/opened_file.h"

#include <cerrno>
#include <sys/mman.h>
#include <utility>

namespace quernix {
namespace {

class HeldBytes : public FileBytes {
public:
    explicit HeldBytes(QByteArray bytes) : bytes_(std::move(bytes)) {
        // Taken from bytes_, which is not modified afterwards, so the pointer stays good as long
        // as the object lives.
        data_ = bytes_.constData();
        size_ = static_cast<std::size_t>(bytes_.size());
    }

private:
    QByteArray bytes_;
};

class MappedBytes : public FileBytes {
public:
    MappedBytes(void* map, OpenedFile file) : map_(map), file_(std::move(file)) {
        data_ = static_cast<const char*>(map);
        size_ = file_.size();
    }
    ~MappedBytes() override { munmap(map_, size_); }
    // A copy would unmap the same range a second time.
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    bool changedOnDisk() const override { return file_.changedSinceOpened(); }

private:
    void* map_;
    OpenedFile file_;
};

} // namespace

std::shared_ptr<const FileBytes> holdBytes(QByteArray bytes) {
    return std::make_shared<HeldBytes>(std::move(bytes));
}

std::shared_ptr<const FileBytes> mapFile(const QString& path) {
    OpenedFile file(path);
    // mmap refuses a length of 0, so an empty file is served as an empty array in memory.
    if (file.size() == 0)
        return holdBytes(QByteArray());
    void* map = mmap(nullptr, file.size(), PROT_READ, MAP_PRIVATE, file.descriptor(), 0);
    if (map == MAP_FAILED)
        file.fail(errno);
    return std::make_shared<MappedBytes>(map, std::move(file));
}

} // namespace quernix
