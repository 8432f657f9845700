#pragma once

#include "registry/model/key.h"

#include <QStringList>
#include <memory>

namespace quernix::testing {

// Every key and value below `root` as lines of text, in the order the key gives them:
// "path" for a key, "path : name = type hex" for a value. Loops, never recurses.
QStringList dumpTree(const std::shared_ptr<Key>& root);

} // namespace quernix::testing
