#pragma once

#include "registry/hive/byte_view.h"
#include "registry/model/key.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quernix::hive {

// One entry of an access control list, decoded.
struct AccessEntry {
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint32_t mask = 0;
    QString objectType;          // a GUID, for object entries that carry one
    QString inheritedObjectType; // likewise
    QString sid;                 // "S-1-5-18"
};

struct AccessList {
    std::vector<AccessEntry> entries;
};

// A self-relative security descriptor, decoded. An absent DACL or SACL is one the control
// flags do not say is there; a present one without entries (a null list) has no value.
struct SecurityDescriptor {
    std::uint16_t control = 0;
    std::optional<QString> owner;
    std::optional<QString> group;
    bool daclPresent = false;
    std::optional<AccessList> dacl;
    bool saclPresent = false;
    std::optional<AccessList> sacl;
};

// Decodes the descriptor that fills `bytes`. Every offset, count and size is checked against
// the bytes before it is read: an owner, group or list that lies outside them, a SID of more
// than 15 sub-authorities, an entry whose size runs past its list or is too small for what its
// type holds raise HiveDamage. Entry types it does not know keep their type, flags and mask.
SecurityDescriptor decodeSecurityDescriptor(const ByteView& bytes);

// The SID at the start of `bytes` in its text form ("S-1-5-21-...-1001"); `size` is set to
// the bytes it takes. Raises HiveDamage when it does not fit.
QString decodeSid(const ByteView& bytes, std::size_t* size = nullptr);

// The descriptor in the Security Descriptor Definition Language, as Windows writes it: the
// well-known SIDs by their two-letter names, access masks by their names where every bit has
// one (KA, KR, ...; "0x..." otherwise).
QString toSddl(const SecurityDescriptor& descriptor);

// A key's security record decoded, and as the model gives it.
struct SecurityRecord {
    SecurityDescriptor descriptor;
    KeySecurity text;
};

} // namespace quernix::hive
