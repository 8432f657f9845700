#pragma once

#include "registry/model/key.h"
#include "registry/model/warnings.h"
#include "registry/names/root_keys.h"

#include <QString>
#include <array>

namespace quernix {

// The hives Windows loads below HKEY_LOCAL_MACHINE, in the order an installation opens them, and
// where an installation keeps each: in Windows\System32\config, which may lack the optional
// ones, or, for BCD, on the boot volume.
inline constexpr QStringView SoftwareHive = u"SOFTWARE";
inline constexpr QStringView SystemHive = u"SYSTEM";
enum class MachineHiveFile { InConfig, OptionalInConfig, OnBootVolume };
struct MachineHive {
    QStringView name;
    MachineHiveFile file;
};
inline constexpr std::array<MachineHive, 7> MachineHives = {{
    {SoftwareHive, MachineHiveFile::InConfig},
    {SystemHive, MachineHiveFile::InConfig},
    {u"SAM", MachineHiveFile::InConfig},
    {u"SECURITY", MachineHiveFile::InConfig},
    {u"COMPONENTS", MachineHiveFile::OptionalInConfig},
    {u"DRIVERS", MachineHiveFile::OptionalInConfig},
    {u"BCD", MachineHiveFile::OnBootVolume},
}};

// The default user's hive (DEFAULT) shows below HKEY_USERS as this key, and again as the system
// account's.
inline constexpr QStringView DefaultUserKey = u".DEFAULT";
inline constexpr QStringView SystemAccountSid = u"S-1-5-18";

// Where a hive shows in the registry: a root and the path below it ("" for the root itself).
struct HivePlace {
    Root root;
    QString path;
};

// Where Windows loads a hive of that name: by the last part of the name its base block holds,
// else by its file name. SOFTWARE, SYSTEM, SAM, SECURITY, COMPONENTS, DRIVERS and BCD below
// HKEY_LOCAL_MACHINE, DEFAULT as HKEY_USERS\.DEFAULT, NTUSER.DAT as HKEY_CURRENT_USER, UsrClass.dat
// as HKEY_CURRENT_USER\Software\Classes; anything else as HKEY_LOCAL_MACHINE\<file name>.
HivePlace placeHive(const QString& embeddedName, const QString& fileName);

// The place as the registry names it, e.g. "HKEY_LOCAL_MACHINE\SYSTEM".
QString placeText(const HivePlace& place);

// A SYSTEM hive's root as Windows shows it live: with CurrentControlSet, the control set that
// Select\Current names, and in it Hardware Profiles\Current, the profile that
// Control\IDConfigDB\CurrentConfig numbers where the hive holds no such key; the named set
// (ControlSet001, say) shows the same view, as it is the same key. The root itself,
// with a warning, when the hive names no control set it holds.
std::shared_ptr<Key> withCurrentControlSet(std::shared_ptr<Key> systemRoot, const QString& hiveName,
                                           const WarningSink& warn);

} // namespace quernix
