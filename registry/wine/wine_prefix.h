#pragma once

#include "registry/model/roots.h"
#include "registry/model/warnings.h"

#include <QString>

namespace quernix::wine {

// Opens the registry of a Wine prefix: system.reg, user.reg and userdef.reg in dir, mapped to
// the seven roots (HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG as views of HKEY_LOCAL_MACHINE,
// HKEY_USERS holding .Default and the user's SID). Malformed lines are skipped with one warning
// each; a missing user.reg or userdef.reg leaves its roots empty, with a warning. Throws
// SourceError naming the file and the reason when system.reg is missing or unreadable, or when
// a file is not a Wine registry file.
Roots openPrefix(const QString& dir, const WarningSink& warn);

} // namespace quernix::wine
