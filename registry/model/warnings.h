#pragma once

#include <QString>
#include <functional>

namespace quernix {

// Where a source reports damage it tolerated (a skipped line, a left-out entry). The program
// sends warnings to standard error; tests collect them.
using WarningSink = std::function<void(const QString&)>;

WarningSink stderrWarnings();

} // namespace quernix
