#pragma once

#include "registry/model/roots.h"
#include "registry/sources/open_sources.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quernix {

// What every command is given: its name for messages and help, and where the sample lies.
struct CommandContext {
    QString name;
    QString sampleDir;
};

// The sources opened and combined, or nothing after telling on standard error why one cannot be.
std::optional<Roots> openCommandSources(SourceRequest request, const CommandContext& context);
// The request's one source opened as openSource opens it, or nothing after telling why not.
std::optional<OpenedSource> openCommandSource(SourceRequest request, const CommandContext& context);

// Tells on standard error, and gives exit_status::CommandFailure, when `output` (a command's -o
// FILE) is a file that opening `requests` reads (see sourceFiles): the same file, device and
// inode, once links are followed. Nothing when it is none of them. Every command that writes a
// file asks before it opens any source, so that nothing is read or written first.
std::optional<int> refuseOutputOverSources(const QString& output, const CommandContext& context,
                                           std::vector<SourceRequest> requests);

} // namespace quernix
