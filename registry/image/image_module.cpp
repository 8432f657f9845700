/*
 * Loads the disk-image module on first need and forwards openDiskImage and diskImageFiles to its
 * function table. The finder set by setImageModuleFinder gives the module's path, and a mutex
 * guards both the finder and the loaded table.
 */
#include "registry/image/image_module.h"

#include "registry/model/native_path.h"
#include "registry/model/source_error.h"

#include <dlfcn.h>
#include <mutex>

namespace quernix::image {
namespace {

struct LoadedModule {
    std::mutex lock;
    std::function<QString()> find;
    const ImageModule* module = nullptr;
};

LoadedModule& loadedModule() {
    static LoadedModule loaded;
    return loaded;
}

// The module, loaded on first use; throws SourceError saying why it cannot be, after `path`.
const ImageModule& imageModule(const QString& path) {
    // Held through the load, so threads that arrive together load it once. The finder runs under
    // this lock and must not call back into these functions.
    LoadedModule& loaded = loadedModule();
    const std::lock_guard guard(loaded.lock);
    if (loaded.module)
        return *loaded.module;
    const QString file = loaded.find ? loaded.find() : QString();
    if (file.isEmpty())
        throw SourceError(
            QStringLiteral("%1: cannot read disk images: the disk-image module was not found")
                .arg(path));
    // Never closed: the images it opens live until the program ends.
    void* library = dlopen(encodePath(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw SourceError(QStringLiteral("%1: cannot load the disk-image module to read it: %2")
                              .arg(path, QString::fromLocal8Bit(dlerror())));
    const auto* module = static_cast<const ImageModule*>(dlsym(library, ImageModuleSymbol));
    if (!module || !module->open || !module->files)
        throw SourceError(QStringLiteral("%1: the disk-image module %2 has no %3")
                              .arg(path, file, QLatin1String(ImageModuleSymbol)));
    // Stored only after the checks pass, so a failed load is tried again on the next call.
    loaded.module = module;
    return *module;
}

} // namespace

// Has no effect once the module is loaded.
void setImageModuleFinder(std::function<QString()> find) {
    LoadedModule& loaded = loadedModule();
    const std::lock_guard guard(loaded.lock);
    loaded.find = std::move(find);
}

// The lock is released before the module's function runs, so a slow open does not block other
// callers.
std::unique_ptr<DiskImage> openDiskImage(const QString& path, ImageFormat format) {
    return imageModule(path).open(path, format);
}

QStringList diskImageFiles(const QString& path, ImageFormat format) {
    return imageModule(path).files(path, format);
}

} // namespace quernix::image
