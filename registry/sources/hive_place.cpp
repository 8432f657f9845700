/*
 * Decides where a hive shows in the registry and rebuilds the links that an offline SYSTEM hive
 * cannot follow. placeHive tries the embedded name and then the file name against one table of
 * known names, and placeText turns the result into text. withCurrentControlSet reads the number
 * under Select, has withCurrentProfile complete the set it names, and lays the result over the
 * hive's root. The hive's own keys are not changed: the views are OverlayKeys, and where a needed
 * key or number is lacking the key passed in comes back as it was.
 */
#include "registry/sources/hive_place.h"

#include "registry/model/key_lookup.h"
#include "registry/names/names.h"
#include "registry/sources/overlay_key.h"

#include <QFileInfo>

namespace quernix {
namespace {

// Matches without regard to letter case but answers with the table's spelling, so a file called
// "system" is placed at SYSTEM, which callers can compare with SystemHive directly.
std::optional<HivePlace> knownPlace(QStringView name) {
    for (const MachineHive& hive : MachineHives)
        if (sameName(name, hive.name))
            return HivePlace{Root::LocalMachine, hive.name.toString()};
    if (sameName(name, u"DEFAULT"))
        return HivePlace{Root::Users, DefaultUserKey.toString()};
    if (sameName(name, u"NTUSER.DAT"))
        return HivePlace{Root::CurrentUser, QString()};
    if (sameName(name, u"UsrClass.dat"))
        return HivePlace{Root::CurrentUser, ClassesPath.toString()};
    return std::nullopt;
}

// An offline hive keeps Hardware Profiles\Current only as a link for the live system to follow:
// a key with LinkValueName and nothing else.
bool isBareLink(Key& key) {
    return key.subkeyCount() == 0 && key.valueCount() == 1 &&
           sameName(key.valueName(0), LinkValueName);
}

// Each early return hands back the control set unchanged and without a warning, as a hive may well
// lack hardware profiles.
std::shared_ptr<Key> withCurrentProfile(std::shared_ptr<Key> controlSet) {
    const auto profilesIndex = controlSet->findSubkey(u"Hardware Profiles");
    if (!profilesIndex)
        return controlSet;
    const auto profiles = controlSet->subkey(*profilesIndex);
    // A Current key with content of its own wins; only a missing one or a bare link is replaced by
    // the numbered profile.
    if (const auto current = profiles->findSubkey(u"Current");
        current && !isBareLink(*profiles->subkey(*current)))
        return controlSet;
    const auto configDb = findKeyPath(controlSet, u"Control\\IDConfigDB");
    const auto number = configDb ? dwordValue(*configDb, u"CurrentConfig") : std::nullopt;
    if (!number)
        return controlSet;
    // Profile keys have four decimal digits, padded with zeros: a CurrentConfig of 1 looks for
    // "0001".
    const auto profileIndex =
        profiles->findSubkey(QStringLiteral("%1").arg(*number, 4, 10, QChar(u'0')));
    if (!profileIndex)
        return controlSet;
    auto profilesView = std::make_shared<OverlayKey>(
        profiles,
        std::vector{OverlayKey::Mount{QStringLiteral("Current"), profiles->subkey(*profileIndex)}});
    // The overlay works one level at a time, so the changed Hardware Profiles has to be mounted in
    // the control set in turn, under the spelling the hive uses.
    return std::make_shared<OverlayKey>(
        controlSet, std::vector{OverlayKey::Mount{controlSet->subkeyName(*profilesIndex),
                                                  std::move(profilesView)}});
}

} // namespace

HivePlace placeHive(const QString& embeddedName, const QString& fileName) {
    // The embedded name may be a whole path: "\SystemRoot\System32\Config\SAM" gives "SAM". A name
    // without a backslash is taken whole, and an empty one matches nothing, which leaves the
    // choice to the file name.
    const QString embeddedLast = embeddedName.section(u'\\', -1);
    if (auto place = knownPlace(embeddedLast))
        return *place;
    const QString file = QFileInfo(fileName).fileName();
    if (auto place = knownPlace(file))
        return *place;
    return HivePlace{Root::LocalMachine, file};
}

QString placeText(const HivePlace& place) {
    const QString root = QLatin1String(rootName(place.root));
    return place.path.isEmpty() ? root : root + u'\\' + place.path;
}

std::shared_ptr<Key> withCurrentControlSet(std::shared_ptr<Key> systemRoot, const QString& hiveName,
                                           const WarningSink& warn) {
    const auto select = findKeyPath(systemRoot, u"Select");
    const auto current = select ? dwordValue(*select, u"Current") : std::nullopt;
    if (!current) {
        warn(QStringLiteral("%1: no Select\\Current names the current control set; "
                            "CurrentControlSet left out")
                 .arg(hiveName));
        return systemRoot;
    }
    // Control sets have three digits where profiles have four: a Current of 1 gives
    // "ControlSet001".
    const QString name = QStringLiteral("ControlSet%1").arg(*current, 3, 10, QChar(u'0'));
    const auto index = systemRoot->findSubkey(name);
    if (!index) {
        warn(QStringLiteral("%1: Select\\Current names %2, which the hive lacks; "
                            "CurrentControlSet left out")
                 .arg(hiveName, name));
        return systemRoot;
    }
    // CurrentControlSet is a link: the set it names shows the same keys, its current hardware
    // profile included.
    auto controlSet = withCurrentProfile(systemRoot->subkey(*index));
    // Both mounts share one key object, so the set looks the same through either name.
    return std::make_shared<OverlayKey>(
        systemRoot, std::vector{OverlayKey::Mount{QStringLiteral("CurrentControlSet"), controlSet},
                                OverlayKey::Mount{systemRoot->subkeyName(*index), controlSet}});
}

} // namespace quernix
