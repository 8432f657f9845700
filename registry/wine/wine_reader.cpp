/*
 * Loads one Wine registry file from memory and gives it a namespace of its own, so that links
 * between its keys resolve without the other files of a prefix.
 */
#include "registry/wine/wine_reader.h"

#include "registry/names/names.h"
#include "registry/wine/wine_key.h"
#include "registry/wine/wine_scan.h"

namespace quernix::wine {

WineFile readBytes(QByteArray bytes, const QString& fileName, const WarningSink& warn) {
    auto loaded = detail::loadWineFile(holdBytes(std::move(bytes)), fileName, warn);
    // Links are followed within the file, which sits where its header says.
    QStringList mountPath = loaded.relativeTo;
    // Mount paths start below \Registry: REGISTRY\User\X gives User, X, and a header with nothing
    // left, or none at all, falls back to Machine.
    if (!mountPath.isEmpty() && sameName(mountPath.front(), u"REGISTRY"))
        mountPath.removeFirst();
    if (mountPath.isEmpty())
        mountPath = QStringList{QStringLiteral("Machine")};
    auto space = std::make_shared<detail::WineNamespace>();
    space->mount(mountPath, loaded.tree);
    WineFile file;
    file.root = detail::makeKey(space, detail::Place{loaded.tree.get(), loaded.tree->root()});
    file.relativeTo = loaded.relativeTo.join(u'\\');
    return file;
}

} // namespace quernix::wine
