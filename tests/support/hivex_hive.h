#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace quernix::testing {

struct HiveValue {
    QString name;
    std::uint32_t type;
    QByteArray data;
};

// A key to make below a hive's root (names joined by '\', "" for the root) and values to set.
struct HiveKey {
    QString path;
    std::vector<HiveValue> values;
};

HiveValue text(const QString& name, const QString& text, std::uint32_t type = 1);
HiveValue dword(const QString& name, std::uint32_t number);

// Writes a hive to `file` with hivex's write API: an empty hive whose base block names
// `embeddedName`, then the keys, each made with its parents. Throws std::runtime_error when
// hivex refuses.
void writeHivexHive(const QString& file, const QString& embeddedName,
                    const std::vector<HiveKey>& keys);

} // namespace quernix::testing
