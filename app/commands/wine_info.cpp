/*
 * Opens a Wine prefix, counts the stored keys under its machine and user roots by file, then makes
 * one record for each registry file. The record for the prefix itself comes first but is filled
 * last, because its totals and its list of present files are gathered in the loop. Opening and
 * counting share one warning sink, whose messages become the prefix's notes.
 */
#include "app/commands/wine_info.h"

#include "registry/model/native_path.h"
#include "registry/wine/wine_prefix.h"

#include <QFile>

namespace quernix::info {
namespace {

// The architecture a Wine registry file's header names ("#arch=win64" before its first key).
std::optional<QString> headerArch(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // These bound the search in a file with no key line: at most 16 reads of 4096 bytes, 64 KiB in
    // all. A longer line is read in pieces, each counted as a line.
    constexpr int HeaderLines = 16;
    constexpr qint64 LongestLine = 4096;
    for (int i = 0; i < HeaderLines && !file.atEnd(); ++i) {
        const QByteArray line = file.readLine(LongestLine).trimmed();
        if (line.startsWith('['))
            break;
        if (line.startsWith("#arch="))
            return QString::fromUtf8(line.mid(6));
    }
    return std::nullopt;
}

} // namespace

SourceInfo describeWinePrefix(const QString& dir) {
    QStringList notes;
    const WarningSink note = [&](const QString& warning) { notes << warning; };
    Roots roots = wine::openPrefix(dir, note);
    const auto counts = countStoredKeys(
        {rootOf(roots, Root::LocalMachine), rootOf(roots, Root::Users)}, false, note);

    SourceInfo info{dir, {Record{"wine_prefix", {}, {}}}, {}};
    QStringList present;
    StoredCounts total;
    for (const QString& path : wine::prefixFiles(dir)) {
        Record record{"file", path, {}};
        record.text("path", path);
        // A missing file still gets a record, but adds nothing to the totals or to the list of
        // present files.
        if (!statPath(path).isFile()) {
            info.records.push_back(record.text("state", QStringLiteral("missing")));
            continue;
        }
        present << path;
        if (const auto arch = headerArch(path))
            record.text("arch", *arch);
        const auto count = counts.find(path);
        // A file that is there but has no counts is reported with zero keys and values.
        const StoredCounts stored = count == counts.end() ? StoredCounts{} : count->second;
        record.number("keys", stored.keys).number("values", stored.values);
        if (stored.newest)
            record.time("newest_key_time", *stored.newest);
        total.keys += stored.keys;
        total.values += stored.values;
        info.records.push_back(std::move(record));
    }
    // Taken only after the last push_back, which could have moved the records and left an earlier
    // reference dangling.
    Record& prefix = info.records.front();
    prefix.list("files", present).number("keys", total.keys).number("values", total.values);
    if (!notes.isEmpty())
        prefix.list("notes", notes);
    return info;
}

} // namespace quernix::info
