#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quernix::testing {

// An access control entry to write: a simple one (type, flags, mask, SID).
struct AceSpec {
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint32_t mask = 0;
    QString sid;
};

// The bytes of a SID given as text, "S-1-5-32-544".
QByteArray sidBytes(const QString& text);

// A self-relative security descriptor as Windows lays one out: header, SACL, DACL, owner,
// group. `control` gets the self-relative flag, and the present flags for the lists given; an
// empty owner or group is left out.
QByteArray descriptorBytes(std::uint16_t control, const QString& owner, const QString& group,
                           const std::optional<std::vector<AceSpec>>& dacl,
                           const std::optional<std::vector<AceSpec>>& sacl = std::nullopt);

} // namespace quernix::testing
