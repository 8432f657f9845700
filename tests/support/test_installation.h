#pragma once

#include <QString>
#include <cstdint>

namespace quernix::testing {

inline const QString TestInstallationAlice = QStringLiteral("S-1-5-21-1-2-3-1001");
inline const QString TestInstallationBob = QStringLiteral("S-1-5-21-1-2-3-1002");
// What its hives record of the machine (in the current control set; ControlSet001 names
// another computer).
inline const QString TestInstallationProduct = QStringLiteral("Windows 10 Pro");
inline const QString TestInstallationBuild = QStringLiteral("19045");
inline const QString TestInstallationComputer = QStringLiteral("QUERNIX-TEST");
inline constexpr std::uint64_t TestInstallationShutdown = 133'500'000'001'234'567; // a FILETIME

// Writes into `dir` a Windows installation as a mounted NTFS volume shows it, letter case of
// folders mixed, made of hives hivex writes: two users, alice (with classes of her own) and
// Bob, alice's NTUSER.DAT changed last; SYSTEM's current control set is ControlSet002; classes
// in both HKLM and alice's UsrClass.dat. Throws std::runtime_error when a file cannot be made.
void writeTestInstallation(const QString& dir);

} // namespace quernix::testing
