/*
 * Builds binary SIDs, access control lists and self-relative security descriptors from text and
 * plain structs. A descriptor starts as a 20-byte header; each part is appended in turn and its
 * offset written back into the header. The control word is stored last, because the parts given
 * decide its flags.
 */
#include "tests/support/security_writer.h"

#include "tests/support/hive_writer.h"

#include <QStringList>

namespace quernix::testing {
namespace {

QByteArray aclBytes(const std::vector<AceSpec>& entries) {
    QByteArray body;
    for (const AceSpec& entry : entries) {
        const QByteArray sid = sidBytes(entry.sid);
        QByteArray ace(8, '\0');
        ace[0] = char(entry.type);
        ace[1] = char(entry.flags);
        // The size covers the 8 bytes before the SID too: S-1-5-32-544 takes 8 + 2 * 4 = 16 bytes,
        // so its entry is 24 long.
        putU16(ace, 2, std::uint16_t(8 + sid.size()));
        putU32(ace, 4, entry.mask);
        body += ace + sid;
    }
    QByteArray header(8, '\0');
    header[0] = 2;
    putU16(header, 2, std::uint16_t(8 + body.size()));
    putU16(header, 4, std::uint16_t(entries.size()));
    return header + body;
}

} // namespace

QByteArray sidBytes(const QString& text) {
    const QStringList parts = text.split(u'-');
    QByteArray bytes(8, '\0');
    bytes[0] = char(parts[1].toUInt());
    // The parts are "S", revision, authority, then subauthorities, so S-1-5-32-544 has 5 parts and
    // 2 subauthorities. The text must have at least the first three.
    bytes[1] = char(parts.size() - 3);
    const std::uint64_t authority = parts[2].toULongLong(nullptr, 0);
    // The authority goes highest byte first: 5 becomes 00 00 00 00 00 05.
    for (int i = 0; i < 6; ++i)
        bytes[2 + i] = char((authority >> (8 * (5 - i))) & 0xff);
    for (qsizetype i = 3; i < parts.size(); ++i) {
        QByteArray sub(4, '\0');
        putU32(sub, 0, std::uint32_t(parts[i].toULongLong()));
        bytes += sub;
    }
    return bytes;
}

QByteArray descriptorBytes(std::uint16_t control, const QString& owner, const QString& group,
                           const std::optional<std::vector<AceSpec>>& dacl,
                           const std::optional<std::vector<AceSpec>>& sacl) {
    QByteArray bytes(20, '\0');
    bytes[0] = 1;
    control |= 0x8000;
    const auto place = [&](std::size_t field, const QByteArray& part) {
        putU32(bytes, field, std::uint32_t(bytes.size()));
        bytes += part;
    };
    if (sacl) {
        control |= 0x0010;
        place(0x0c, aclBytes(*sacl));
    }
    if (dacl) {
        control |= 0x0004;
        place(0x10, aclBytes(*dacl));
    }
    if (!owner.isEmpty())
        place(0x04, sidBytes(owner));
    if (!group.isEmpty())
        place(0x08, sidBytes(group));
    putU16(bytes, 2, control);
    return bytes;
}

} // namespace quernix::testing
