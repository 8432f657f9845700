#pragma once

#include "app/commands/source_info.h"
#include "registry/hive/hive_file.h"

namespace quernix::info {

// What a Windows installation holds: the hives found and the place each takes, the current
// control set, the user profiles (SID, folder, user name, which one is HKEY_CURRENT_USER, as
// `user` picks it), and what Windows records of the machine: product, version and build,
// computer name, last shutdown and time zone. The installation is opened as the window opens it
// (see openWindowsInstallation); what opening it tells is kept as notes. Throws SourceError when
// no profile is named `user`.
SourceInfo describeWindowsInstallation(const QString& dir, const QString& user, hive::Logs logs);

} // namespace quernix::info
