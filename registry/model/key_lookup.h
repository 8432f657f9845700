#pragma once

#include "registry/model/key.h"

#include <QAnyStringView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <optional>

namespace quernix {

// The key at a backslash-separated path below `key`, letter case ignored; nullptr when a key on
// the way is missing.
std::shared_ptr<Key> findKeyPath(std::shared_ptr<Key> key, QAnyStringView path);

// A REG_DWORD value of that name, when it is one of four bytes.
std::optional<std::uint32_t> dwordValue(Key& key, QStringView name);

// A REG_SZ or REG_EXPAND_SZ value of that name up to its NUL; empty when there is none.
QString stringValue(Key& key, QStringView name);

} // namespace quernix
