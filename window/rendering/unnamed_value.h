#pragma once

#include <QString>

namespace quernix {

// How the key's unnamed value is shown: "{default}".
QString unnamedValueLabel();

} // namespace quernix
