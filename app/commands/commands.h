#pragma once

#include <optional>

namespace quernix {

// Runs `quernix COMMAND ...` when the first argument names one of the commands, with no display
// and no window system: the program's exit status, or nothing for any other command line.
std::optional<int> runCommand(int argc, char** argv);

} // namespace quernix
