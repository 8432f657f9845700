#pragma once

#include "registry/hive/hive_file.h"
#include "registry/model/warnings.h"
#include "registry/sources/layer.h"

namespace quernix {

// The registry of a Windows installation whose system folder is below `dir`: the machine hives
// of Windows/System32/config under HKEY_LOCAL_MACHINE, DEFAULT as HKEY_USERS\.DEFAULT, each user
// profile's NTUSER.DAT and UsrClass.dat as HKEY_USERS\<SID> and <SID>_Classes, and the profile
// named `user` (its folder's name), else the one whose NTUSER.DAT changed last, as
// HKEY_CURRENT_USER; the choice is told through `warn`. Profiles come from the SOFTWARE hive's
// ProfileList, else from the folders under Users/. File names are matched without regard to
// letter case; a ProfileList folder whose name is not there in UTF-8 is looked for in Latin-1,
// and one found neither way is left out with a warning. Each hive is shown with its transaction
// logs applied, or as on disk, as `logs` says. A missing or damaged hive leaves its place empty,
// with a warning; so does a hive or profile folder that a symbolic link leads out of `dir`, and
// a hive whose transaction log a link leads out of `dir` is shown as on disk.
// Throws SourceError when no profile is named `user`.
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
