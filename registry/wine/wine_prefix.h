#pragma once

#include "registry/model/roots.h"
#include "registry/model/warnings.h"

#include <QString>
#include <QStringList>

namespace quernix::wine {

// Opens the registry of a Wine prefix: system.reg, user.reg and userdef.reg in dir, mapped to
// the seven roots (HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG as views of HKEY_LOCAL_MACHINE,
// HKEY_USERS holding .Default and the user's SID). Malformed lines are skipped with one warning
// each; a user.reg or userdef.reg that is missing or unusable (no regular file, unreadable, no
// Wine registry file) leaves its roots empty, with a warning naming it and the reason. Throws
// SourceError naming system.reg and the reason when it is so.
Roots openPrefix(const QString& dir, const WarningSink& warn);

// The files openPrefix reads in `dir`, whether they are there or not.
QStringList prefixFiles(const QString& dir);

} // namespace quernix::wine
