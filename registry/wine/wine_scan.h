#pragma once

#include "registry/model/warnings.h"
#include "registry/wine/wine_tree.h"

#include <QStringList>
#include <memory>

namespace quernix::wine::detail {

struct LoadedFile {
    std::shared_ptr<WineTree> tree;
    // The path the file's keys are relative to, from its ";; All keys relative to" line.
    QStringList relativeTo;
};

// Parts smaller than this are not worth a thread of their own.
constexpr std::size_t DefaultMinPartBytes = std::size_t{1} << 20;

// Reads a Wine registry file: checks every line (each malformed one is reported once through
// warn, naming the file and line) and builds the key tree, in parallel over parts of a large
// file. threads 0 means as many as this process may run on. Throws SourceError when the bytes
// are not a Wine registry file.
LoadedFile loadWineFile(std::shared_ptr<const FileBytes> bytes, const QString& fileName,
                        const WarningSink& warn, unsigned threads = 0,
                        std::size_t minPartBytes = DefaultMinPartBytes);

} // namespace quernix::wine::detail
