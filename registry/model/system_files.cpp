/*
 * Implements FileTree on this system's own files by handing each question to the path helpers and
 * each read to mapFile. It keeps no state, so a single shared object serves all callers.
 */
#include "registry/model/file_tree.h"
#include "registry/model/native_path.h"

namespace quernix {
namespace {

class SystemFiles : public FileTree {
public:
    Kind kind(const QString& path) const override {
        const PathStatus status = statPath(path);
        // Any failure of stat counts as missing, so a dangling link or a path behind a forbidden
        // folder does too.
        if (!status.exists())
            return Kind::Missing;
        return status.isFolder() ? Kind::Folder : status.isFile() ? Kind::File : Kind::Other;
    }
    QStringList entries(const QString& path) const override { return folderEntries(path); }
    std::shared_ptr<const FileBytes> read(const QString& path) const override {
        return mapFile(path);
    }
    QDateTime modified(const QString& path) const override {
        const PathStatus status = statPath(path);
        if (!status.exists())
            return {};
        // Seconds and nanoseconds are joined into whole milliseconds, the rest cut off: 5 s and
        // 123456789 ns give 5123.
        return QDateTime::fromMSecsSinceEpoch(qint64(status.info.st_mtim.tv_sec) * 1000 +
                                              status.info.st_mtim.tv_nsec / 1000000);
    }
    bool mapsFiles() const override { return true; }
};

} // namespace

const FileTree& systemFiles() {
    // Built on the first call, which C++ makes happen once even when threads arrive together.
    static const SystemFiles files;
    return files;
}

} // namespace quernix
