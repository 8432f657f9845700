#pragma once

#include "registry/model/key.h"
#include "registry/model/roots.h"
#include "tests/support/registry_views.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>

namespace quernix::testing {

// Writes `bytes` to `path`, making the folders on the way.
void writeFile(const QString& path, const QByteArray& bytes);

// A Wine registry file holding one key with one string value, for a prefix made in a test.
QByteArray wineFile(const QString& keyPath, const QString& valueName, const QString& text,
                    bool user = false);

// What a root shows at `path` (names joined by '\'), nullptr when there is nothing.
std::shared_ptr<Key> keyAt(const Roots& roots, Root root, const QString& path);
// A string value's text, up to its terminating NUL; nullopt when the key or value is absent.
std::optional<QString> textAt(Roots& roots, Root root, const QString& path, const QString& name);

} // namespace quernix::testing
