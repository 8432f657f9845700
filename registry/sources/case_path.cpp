#include "registry/sources/case_path.h"

#include "registry/model/native_path.h"

#include <algorithm>

namespace quernix {

std::optional<QString> findPathIgnoringCase(const QString& base, QStringView relative) {
    QString path = base;
    for (QStringView name : relative.split(u'/', Qt::SkipEmptyParts)) {
        const QString exact = path + u'/' + name.toString();
        if (statPath(exact).exists()) {
            path = exact;
            continue;
        }
        const QStringList entries = folderEntries(path);
        const auto match = std::find_if(entries.begin(), entries.end(), [&](const QString& entry) {
            return entry.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (match == entries.end())
            return std::nullopt;
        path += u'/' + *match;
    }
    return path;
}

} // namespace quernix
