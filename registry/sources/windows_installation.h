#pragma once

#include "registry/hive/hive_file.h"
#include "registry/model/warnings.h"
#include "registry/sources/layer.h"

namespace quernix {

// The registry of the Windows installation whose system folder is below `dir`, its hives placed
// and its profiles found as the README's "Windows installation" section tells. HKEY_CURRENT_USER
// is the profile `user` names (its folder's name or its SID), else the one whose NTUSER.DAT
// changed last; the choice is told through `warn`. `logs` says whether transaction logs apply.
// Nothing a symbolic link leads out of `dir` to is read. Throws SourceError when no profile is
// named `user`; any other part that cannot be read leaves its place empty, with a warning.
Layer openWindowsInstallation(const QString& dir, const QString& user, hive::Logs logs,
                              const WarningSink& warn);

// The same for an installation at `dir` in `files` (a file system inside a disk image), which
// has no links to leave it by. Every hive is read while it opens: `files` need not outlive it.
Layer openWindowsInstallation(const FileTree& files, const QString& dir, const QString& user,
                              hive::Logs logs, const WarningSink& warn);

// The files opening the installation in `dir` may read: its hives, wherever a profile that the
// ProfileList of its SOFTWARE hive as on disk names or a folder under Users/ holds one, and
// their transaction logs. Reads no hive but SOFTWARE, and of it only the profile list.
QStringList windowsInstallationFiles(const QString& dir);

} // namespace quernix
