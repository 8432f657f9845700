#pragma once

#include <QString>

namespace quernix::testing {

inline const QString TestInstallationAlice = QStringLiteral("S-1-5-21-1-2-3-1001");
inline const QString TestInstallationBob = QStringLiteral("S-1-5-21-1-2-3-1002");

// Writes into `dir` a Windows installation as a mounted NTFS volume shows it, letter case of
// folders mixed, made of hives hivex writes: two users, alice (with classes of her own) and
// Bob, alice's NTUSER.DAT changed last; SYSTEM's current control set is ControlSet002; classes
// in both HKLM and alice's UsrClass.dat. Throws std::runtime_error when a file cannot be made.
void writeTestInstallation(const QString& dir);

} // namespace quernix::testing
