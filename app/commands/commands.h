#pragma once

#include <optional>

namespace quernix {

// Runs `quernix export ...`, `quernix find ...` or `quernix diff ...` when the first argument names
// one of them,
// with no display and no window system: the program's exit status, or nothing for any other
// command line.
std::optional<int> runCommand(int argc, char** argv);

} // namespace quernix
