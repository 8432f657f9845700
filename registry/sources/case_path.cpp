/*
 * Resolves a relative path one name at a time, trying the exact spelling before searching the
 * folder's entries without regard to case. On Latin-1 volumes names are turned into their listed
 * form for the exact try, and entries back into readable form for the search.
 */
#include "registry/sources/case_path.h"

#include "registry/model/native_path.h"

#include <algorithm>

namespace quernix {
namespace {

bool fitsLatin1(QStringView name) {
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

// `name` as a folder listing gives it when the disk holds it in `bytes`.
QString listedName(QStringView name, NameBytes bytes) {
    return bytes == NameBytes::Latin1 ? decodePath(name.toLatin1()) : name.toString();
}

} // namespace

QString readableName(const QString& listed, NameBytes bytes) {
    return bytes == NameBytes::Latin1 ? QString::fromLatin1(encodePath(listed)) : listed;
}

std::optional<QString> findPathIgnoringCase(const QString& base, QStringView relative,
                                            NameBytes bytes) {
    return findPathIgnoringCase(systemFiles(), base, relative, bytes);
}

std::optional<QString> findPathIgnoringCase(const FileTree& tree, const QString& base,
                                            QStringView relative, NameBytes bytes) {
    QString path = base;
    for (QStringView name : relative.split(u'/', Qt::SkipEmptyParts)) {
        // A character beyond U+00FF has no Latin-1 byte, so converting the name would lose it.
        if (bytes == NameBytes::Latin1 && !fitsLatin1(name))
            return std::nullopt;
        const QString exact = path + u'/' + listedName(name, bytes);
        // An exact hit wins over entries that differ in case and saves listing the folder.
        if (tree.kind(exact) != FileTree::Kind::Missing) {
            path = exact;
            continue;
        }
        const QStringList entries = tree.entries(path);
        const auto match = std::find_if(entries.begin(), entries.end(), [&](const QString& entry) {
            return readableName(entry, bytes).compare(name, Qt::CaseInsensitive) == 0;
        });
        if (match == entries.end())
            return std::nullopt;
        // The entry's own spelling is kept: windows found as WINDOWS continues below WINDOWS.
        path += u'/' + *match;
    }
    return path;
}

} // namespace quernix
