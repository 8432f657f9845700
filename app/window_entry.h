#pragma once

#include "app/desktop_warnings/warning_log.h"
#include "registry/model/roots.h"

#include <memory>

namespace quernix {

// What the window library gives the program: a function that opens the window on the roots and
// runs it until it closes, returning the program's exit status (exit_status::NoDisplay when
// there is no display to open it on); the warnings the sources gave reach a desktop user. The
// library is loaded only when the window opens, so that the commands, --help and --version load
// nothing of the window system.
using RunWindow = int (*)(int& argc, char** argv, Roots& roots,
                          std::shared_ptr<WarningLog> warnings);
inline constexpr char RunWindowSymbol[] = "quernixRunWindow";

} // namespace quernix
