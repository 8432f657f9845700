/*
 * Turns the binary security descriptor of a hive key into a SecurityDescriptor, and that into its
 * SDDL text. decodeSecurityDescriptor checks the header, then hands the owner and group offsets to
 * sidAt and the list offsets to decodeAcl, both of which use decodeSid. Offsets count from the
 * descriptor's start, so these helpers get the whole view; damage they find raises HiveDamage
 * instead of giving a partial result. toSddl works from the decoded struct alone, through aclText,
 * aceText, maskText and sidName. The two halves share aceTypeName: an entry of a type it cannot
 * name is kept without a SID and written with its type as a number.
 */
#include "registry/hive/security_descriptor.h"

#include "registry/hive/security_format.h"

#include <array>
#include <utility>

namespace quernix::hive {
namespace {

namespace sd = security;

// The SIDs that the definition language names by two letters, whatever the machine. SIDs
// relative to a machine's or a domain's own SID are written out in full.
constexpr std::pair<const char*, const char*> SidNames[] = {
    {"S-1-1-0", "WD"},
    {"S-1-3-0", "CO"},
    {"S-1-3-1", "CG"},
    {"S-1-3-4", "OW"},
    {"S-1-5-2", "NU"},
    {"S-1-5-4", "IU"},
    {"S-1-5-6", "SU"},
    {"S-1-5-7", "AN"},
    {"S-1-5-9", "ED"},
    {"S-1-5-10", "PS"},
    {"S-1-5-11", "AU"},
    {"S-1-5-12", "RC"},
    {"S-1-5-18", "SY"},
    {"S-1-5-19", "LS"},
    {"S-1-5-20", "NS"},
    {"S-1-5-33", "WR"},
    {"S-1-5-32-544", "BA"},
    {"S-1-5-32-545", "BU"},
    {"S-1-5-32-546", "BG"},
    {"S-1-5-32-547", "PU"},
    {"S-1-5-32-548", "AO"},
    {"S-1-5-32-549", "SO"},
    {"S-1-5-32-550", "PO"},
    {"S-1-5-32-551", "BO"},
    {"S-1-5-32-552", "RE"},
    {"S-1-5-32-554", "RU"},
    {"S-1-5-32-555", "RD"},
    {"S-1-5-32-556", "NO"},
    {"S-1-5-32-558", "MU"},
    {"S-1-5-32-559", "LU"},
    {"S-1-5-32-568", "IS"},
    {"S-1-5-32-569", "CY"},
    {"S-1-5-32-573", "ER"},
    {"S-1-5-32-574", "CD"},
    {"S-1-5-32-575", "RA"},
    {"S-1-5-32-576", "ES"},
    {"S-1-5-32-577", "MS"},
    {"S-1-5-32-578", "HA"},
    {"S-1-5-32-579", "AA"},
    {"S-1-5-32-580", "RM"},
    {"S-1-5-84-0-0-0-0-0", "UD"},
    {"S-1-15-2-1", "AC"},
    {"S-1-16-4096", "LW"},
    {"S-1-16-8192", "ME"},
    {"S-1-16-8448", "MP"},
    {"S-1-16-12288", "HI"},
    {"S-1-16-16384", "SI"},
    {"S-1-18-1", "AS"},
    {"S-1-18-2", "SS"},
};

// Access masks named whole, tried in this order before the names of single bits.
constexpr std::pair<std::uint32_t, const char*> MaskNames[] = {
    {0x10000000, "GA"}, {0x80000000, "GR"}, {0x40000000, "GW"}, {0x20000000, "GX"},
    {0x00020000, "RC"}, {0x00010000, "SD"}, {0x00040000, "WD"}, {0x00080000, "WO"},
    {0x00000010, "RP"}, {0x00000020, "WP"}, {0x00000001, "CC"}, {0x00000002, "DC"},
    {0x00000004, "LC"}, {0x00000008, "SW"}, {0x00000080, "LO"}, {0x00000040, "DT"},
    {0x00000100, "CR"}, {0x001f01ff, "FA"}, {0x00120089, "FR"}, {0x00120116, "FW"},
    {0x001200a0, "FX"}, {0x000f003f, "KA"}, {0x00020019, "KR"}, {0x00020006, "KW"},
};

// The name of each bit of an access mask, lowest first; nullptr for a bit without one.
constexpr std::array<const char*, 32> BitNames = {
    "CC",    "DC",    "LC",    "SW",    "RP",    "WP",    "DT", "LO", "CR", nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, "SD",    "RC", "WD", "WO", nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "GA", "GX", "GW", "GR"};

// A mandatory label's mask says which kinds of access it denies from below its level.
constexpr std::array<const char*, 3> LabelBitNames = {"NR", "NW", "NX"};

// Named because maskText also needs it, to choose the label's own bit names over the general ones.
constexpr std::uint8_t MandatoryLabelType = 17;

// nullptr has two effects: decodeAcl leaves the entry's SID empty, and aceText writes the type in
// hexadecimal. Naming a further type here therefore also makes its SID be decoded, so its layout
// must be one that decodeAcl knows.
const char* aceTypeName(std::uint8_t type) {
    switch (type) {
    case 0:
        return "A";
    case 1:
        return "D";
    case 2:
        return "AU";
    case 3:
        return "AL";
    case 5:
        return "OA";
    case 6:
        return "OD";
    case 7:
        return "OU";
    case 8:
        return "OL";
    case 9:
        return "XA";
    case 10:
        return "XD";
    case 11:
        return "ZA";
    case 13:
        return "XU";
    case MandatoryLabelType:
        return "ML";
    case 18:
        return "RA";
    case 19:
        return "SP";
    default:
        return nullptr;
    }
}

// Object entries carry the object-type flags and GUIDs before their SID.
bool isObjectType(std::uint8_t type) {
    // Types 12, 15 and 16 have no name in aceTypeName, so their GUIDs are kept but their SID is
    // not decoded.
    return (type >= 5 && type <= 8) || type == 11 || type == 12 || type == 15 || type == 16;
}

// aceText appends the names in this order, so flags 0x03 give "OICI"; a bit outside the table adds
// nothing to the text.
constexpr std::pair<std::uint8_t, const char*> AceFlagNames[] = {
    {0x01, "OI"}, {0x02, "CI"}, {0x04, "NP"}, {0x08, "IO"},
    {0x10, "ID"}, {0x40, "SA"}, {0x80, "FA"}};

// The first three fields are little-endian numbers and print with their bytes reversed, while the
// last eight bytes print as they lie. Bytes 00 to 0f in order give
// "03020100-0504-0706-0809-0a0b0c0d0e0f".
QString guidText(const ByteView& bytes) {
    const std::uint32_t first = bytes.u32(0);
    const std::uint16_t second = bytes.u16(4);
    const std::uint16_t third = bytes.u16(6);
    QString text = QStringLiteral("%1-%2-%3-")
                       .arg(first, 8, 16, QLatin1Char('0'))
                       .arg(second, 4, 16, QLatin1Char('0'))
                       .arg(third, 4, 16, QLatin1Char('0'));
    const ByteView rest = bytes.slice(8, 8);
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == 2)
            text += u'-';
        text += QStringLiteral("%1").arg(rest.data()[i], 2, 16, QLatin1Char('0'));
    }
    return text;
}

// Walks the entries by the size each one claims, up to the header's count. `what` ("DACL" or
// "SACL") serves the error messages alone.
AccessList decodeAcl(const ByteView& bytes, std::size_t offset, const char* what) {
    if (!bytes.contains(offset, sd::acl::HeaderSize))
        throw HiveDamage(QStringLiteral("the %1 at offset %2 of a %3-byte security descriptor "
                                        "runs past its end")
                             .arg(QLatin1String(what))
                             .arg(offset)
                             .arg(bytes.size()));
    const ByteView header = bytes.slice(offset, sd::acl::HeaderSize);
    const std::size_t size = header.u16(sd::acl::Size);
    // The claimed size includes the header, so less than 8 would put the first entry outside its
    // own list. A size of 8 with a count of 0 is a valid empty list, which is not the same as a
    // null one.
    if (size < sd::acl::HeaderSize || !bytes.contains(offset, size))
        throw HiveDamage(QStringLiteral("the %1 at offset %2 claims %3 bytes; the security "
                                        "descriptor holds %4 from there")
                             .arg(QLatin1String(what))
                             .arg(offset)
                             .arg(size)
                             .arg(bytes.size() - offset));
    // Entries are read through this narrower view, so one that overruns the list is caught even
    // where the descriptor has more bytes after it.
    const ByteView list = bytes.slice(offset, size);
    const std::size_t count = header.u16(sd::acl::Count);
    AccessList acl;
    std::size_t at = sd::acl::HeaderSize;
    for (std::size_t i = 0; i < count; ++i) {
        // The type, size and mask must be there before the size can be read; `i` is then the
        // number of entries that did fit.
        if (!list.contains(at, sd::ace::Body))
            throw HiveDamage(QStringLiteral("the %1 counts %2 entries, its %3 bytes hold %4")
                                 .arg(QLatin1String(what))
                                 .arg(count)
                                 .arg(size)
                                 .arg(i));
        const std::size_t aceSize = list.u16(at + sd::ace::Size);
        // The lower bound also keeps the walk moving: an entry of size 0 would leave `at` where it
        // is and be read again until the count ran out.
        if (aceSize < sd::ace::Body || !list.contains(at, aceSize))
            throw HiveDamage(QStringLiteral("entry %1 of the %2 claims %3 bytes; %4 are left in "
                                            "the list")
                                 .arg(i)
                                 .arg(QLatin1String(what))
                                 .arg(aceSize)
                                 .arg(size - at));
        const ByteView ace = list.slice(at, aceSize);
        AccessEntry entry;
        entry.type = ace.data()[sd::ace::Type];
        entry.flags = ace.data()[sd::ace::Flags];
        entry.mask = ace.u32(sd::ace::Mask);
        // Where the SID starts depends on the entry: at 8 for a plain one; for an object one at 12
        // without GUIDs, 28 with one and 44 with both. Each GUID must be skipped only if its flag
        // is set, or the SID would be read from the wrong place.
        std::size_t sidAt = sd::ace::Body;
        if (isObjectType(entry.type)) {
            const std::uint32_t objectFlags = ace.u32(sidAt);
            sidAt += 4;
            if (objectFlags & sd::ace::ObjectTypePresent) {
                entry.objectType = guidText(ace.slice(sidAt, sd::ace::GuidSize));
                sidAt += sd::ace::GuidSize;
            }
            if (objectFlags & sd::ace::InheritedObjectTypePresent) {
                entry.inheritedObjectType = guidText(ace.slice(sidAt, sd::ace::GuidSize));
                sidAt += sd::ace::GuidSize;
            }
        }
        // The SID gets the rest of the entry, and decodeSid reads as much as its count calls for,
        // so data after the SID is ignored. The min keeps the unsigned subtraction from wrapping
        // when sidAt is beyond the entry's end.
        if (aceTypeName(entry.type))
            entry.sid = decodeSid(ace.slice(sidAt, aceSize - std::min(aceSize, sidAt)));
        acl.entries.push_back(std::move(entry));
        // Steps by the claimed size, not by what was decoded, so that trailing data does not shift
        // the next entry.
        at += aceSize;
    }
    return acl;
}

// Offset 0 means the descriptor has no such SID; toSddl then leaves out that part.
std::optional<QString> sidAt(const ByteView& bytes, std::uint32_t offset, const char* what) {
    if (offset == 0)
        return std::nullopt;
    if (offset >= bytes.size())
        throw HiveDamage(QStringLiteral("the %1 SID at offset %2 lies past the end of a %3-byte "
                                        "security descriptor")
                             .arg(QLatin1String(what))
                             .arg(offset)
                             .arg(bytes.size()));
    // A SID's length is known only from its own count, so it is offered everything up to the
    // descriptor's end. The check above keeps this subtraction from wrapping.
    return decodeSid(bytes.slice(offset, bytes.size() - offset));
}

// Matches the whole text, so a SID that merely begins like a listed one comes back unchanged.
QString sidName(const QString& sid) {
    for (const auto& [text, name] : SidNames)
        if (sid == QLatin1String(text))
            return QLatin1String(name);
    return sid;
}

// Tries the whole mask first, then spells it bit by bit. 0x000f003f gives "KA", 0x3 gives "CCDC",
// and 0x200, whose bit has no name, gives the number in hexadecimal. A mask of 0 gives an empty
// field.
QString maskText(std::uint32_t mask, std::uint8_t type) {
    if (mask == 0)
        return {};
    // Must come before the general names, which give the same low bits other meanings: 0x1 is "NR"
    // in a label and "CC" elsewhere. A label mask of 8 or more has bits beyond these three and
    // takes the general path.
    if (type == MandatoryLabelType && mask < (1u << LabelBitNames.size())) {
        QString text;
        for (std::size_t bit = 0; bit < LabelBitNames.size(); ++bit)
            if (mask & (1u << bit))
                text += QLatin1String(LabelBitNames[bit]);
        return text;
    }
    // Some whole masks cannot be spelled by bits: 0x00120089 ("FR") includes bit 20, which has no
    // name in BitNames.
    for (const auto& [value, name] : MaskNames)
        if (mask == value)
            return QLatin1String(name);
    QString text;
    for (std::size_t bit = 0; bit < BitNames.size(); ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        // One unnamed bit turns the whole mask into a number, since a text of the named bits alone
        // would lose it.
        if (!BitNames[bit])
            return hex(mask);
        text += QLatin1String(BitNames[bit]);
    }
    return text;
}

// Type 0 with flags 0x02, mask 0x000f003f and SID S-1-5-18 gives "(A;CI;KA;;;SY)". The two GUID
// fields stay in place when empty, because the fields are told apart by position.
QString aceText(const AccessEntry& entry) {
    const char* type = aceTypeName(entry.type);
    QString flags;
    for (const auto& [bit, name] : AceFlagNames)
        if (entry.flags & bit)
            flags += QLatin1String(name);
    return QStringLiteral("(%1;%2;%3;%4;%5;%6)")
        .arg(type ? QString::fromLatin1(type) : hex(entry.type), flags,
             maskText(entry.mask, entry.type), entry.objectType, entry.inheritedObjectType,
             entry.sid.isEmpty() ? QString() : sidName(entry.sid));
}

// The caller passes the control bits of its own list, which lets the DACL and SACL share this. A
// DACL with control 0x1404 starts with "PAI".
QString aclText(const std::optional<AccessList>& acl, std::uint16_t control,
                std::uint16_t protectedFlag, std::uint16_t requestedFlag,
                std::uint16_t inheritedFlag) {
    QString text;
    if (control & protectedFlag)
        text += u'P';
    if (control & requestedFlag)
        text += QLatin1String("AR");
    if (control & inheritedFlag)
        text += QLatin1String("AI");
    // A null list must not look like an empty one: in Windows a null DACL grants everyone full
    // access, an empty one grants none.
    if (!acl)
        return text + QLatin1String("NO_ACCESS_CONTROL");
    for (const AccessEntry& entry : acl->entries)
        text += aceText(entry);
    return text;
}

} // namespace

// `bytes` may run on past the SID. The bytes 01 01 00 00 00 00 00 05 12 00 00 00 give "S-1-5-18"
// and a size of 12.
QString decodeSid(const ByteView& bytes, std::size_t* size) {
    if (!bytes.contains(0, sd::sid::SubAuthorities))
        throw HiveDamage(QStringLiteral("a SID at file offset %1 needs %2 bytes, %3 are there")
                             .arg(hex(bytes.origin()))
                             .arg(sd::sid::SubAuthorities)
                             .arg(bytes.size()));
    const std::size_t count = bytes.data()[sd::sid::SubAuthorityCount];
    // The count is one byte and could claim up to 255.
    if (count > sd::sid::MaxSubAuthorities)
        throw HiveDamage(QStringLiteral("a SID at file offset %1 counts %2 sub-authorities, "
                                        "more than the %3 a SID holds")
                             .arg(hex(bytes.origin()))
                             .arg(count)
                             .arg(sd::sid::MaxSubAuthorities));
    if (!bytes.containsArray(sd::sid::SubAuthorities, count, 4))
        throw HiveDamage(QStringLiteral("a SID at file offset %1 counts %2 sub-authorities, "
                                        "its %3 bytes hold %4")
                             .arg(hex(bytes.origin()))
                             .arg(count)
                             .arg(bytes.size())
                             .arg((bytes.size() - sd::sid::SubAuthorities) / 4));
    // The authority is big-endian, unlike the fields around it, so it is put together byte by
    // byte.
    std::uint64_t authority = 0;
    for (std::size_t i = 0; i < 6; ++i)
        authority = authority << 8 | bytes.data()[sd::sid::Authority + i];
    QString text = QStringLiteral("S-%1-").arg(bytes.data()[sd::sid::Revision]);
    // Windows writes an authority that does not fit 32 bits in hexadecimal.
    text += authority >> 32 ? QLatin1String("0x") +
                                  QString::number(authority, 16).rightJustified(12, u'0').toUpper()
                            : QString::number(authority);
    for (std::size_t i = 0; i < count; ++i)
        text += u'-' + QString::number(bytes.u32(sd::sid::SubAuthorities + i * 4));
    // Set only once the SID has been decoded; a throw leaves the caller's value as it was.
    if (size)
        *size = sd::sid::SubAuthorities + count * 4;
    return text;
}

SecurityDescriptor decodeSecurityDescriptor(const ByteView& bytes) {
    if (!bytes.contains(0, sd::descriptor::HeaderSize))
        throw HiveDamage(QStringLiteral("the security descriptor at file offset %1 holds %2 "
                                        "bytes, fewer than its %3-byte header")
                             .arg(hex(bytes.origin()))
                             .arg(bytes.size())
                             .arg(sd::descriptor::HeaderSize));
    // Checked before the other fields, whose layout is that of revision 1.
    if (bytes.data()[sd::descriptor::Revision] != 1)
        throw HiveDamage(QStringLiteral("the security descriptor at file offset %1 is of "
                                        "revision %2, not 1")
                             .arg(hex(bytes.origin()))
                             .arg(bytes.data()[sd::descriptor::Revision]));
    SecurityDescriptor descriptor;
    descriptor.control = bytes.u16(sd::descriptor::Control);
    descriptor.owner = sidAt(bytes, bytes.u32(sd::descriptor::Owner), "owner");
    descriptor.group = sidAt(bytes, bytes.u32(sd::descriptor::Group), "group");
    descriptor.daclPresent = descriptor.control & sd::control::DaclPresent;
    // Both the flag and the offset count. With the flag set and an offset of 0 the list is null:
    // daclPresent is true and dacl has no value. With the flag clear the offset is ignored.
    if (const std::uint32_t offset = bytes.u32(sd::descriptor::Dacl);
        descriptor.daclPresent && offset != 0)
        descriptor.dacl = decodeAcl(bytes, offset, "DACL");
    descriptor.saclPresent = descriptor.control & sd::control::SaclPresent;
    if (const std::uint32_t offset = bytes.u32(sd::descriptor::Sacl);
        descriptor.saclPresent && offset != 0)
        descriptor.sacl = decodeAcl(bytes, offset, "SACL");
    return descriptor;
}

// Parts follow one another without separators, as in "O:BAG:SYD:(A;;KA;;;SY)".
QString toSddl(const SecurityDescriptor& descriptor) {
    QString text;
    if (descriptor.owner)
        text += QLatin1String("O:") + sidName(*descriptor.owner);
    if (descriptor.group)
        text += QLatin1String("G:") + sidName(*descriptor.group);
    // Tests the flag and not the list, so that a null DACL is still written, as
    // "D:NO_ACCESS_CONTROL".
    if (descriptor.daclPresent)
        text += QLatin1String("D:") +
                aclText(descriptor.dacl, descriptor.control, sd::control::DaclProtected,
                        sd::control::DaclAutoInheritRequested, sd::control::DaclAutoInherited);
    if (descriptor.saclPresent)
        text += QLatin1String("S:") +
                aclText(descriptor.sacl, descriptor.control, sd::control::SaclProtected,
                        sd::control::SaclAutoInheritRequested, sd::control::SaclAutoInherited);
    return text;
}

} // namespace quernix::hive
