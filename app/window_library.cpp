/*
 * Locates the program's loadable libraries and loads the window's, giving either its entry
 * function or a message for the user.
 */
#include "app/window_library.h"

#include "app/sample_location.h"

#include <QFile>
#include <dlfcn.h>

namespace quernix {

QString windowLibraryPath(const QString& programDir) {
    return findModule(programDir, QStringLiteral(QUERNIX_WINDOW_LIBRARY_NAME));
}

QString imageModulePath(const QString& programDir) {
    return findModule(programDir, QStringLiteral(QUERNIX_IMAGE_MODULE_NAME));
}

// RTLD_NOW resolves the library's functions at once, so a missing one is returned as an error here
// instead of ending the program at its first call.
std::variant<RunWindow, QString> loadWindowLibrary(const QString& path) {
    // Never closed: the window's code runs until the program ends.
    void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return QStringLiteral("cannot load the window library: %1")
            .arg(QString::fromLocal8Bit(dlerror()));
    void* entry = dlsym(library, RunWindowSymbol);
    if (!entry)
        return QStringLiteral("the window library %1 has no %2")
            .arg(path, QLatin1String(RunWindowSymbol));
    // dlsym knows no types: the cast holds because the entry asserts its own type against
    // RunWindow when compiled.
    return reinterpret_cast<RunWindow>(entry);
}

} // namespace quernix
