#pragma once

#include <QStringList>

namespace quernix {

// `quernix diff [--utf8] [-o FILE] [--key PATH] [--user NAME] OLD NEW`: writes the registry export
// that turns OLD into NEW, and a summary on standard error. `arguments` begin with the program's
// name and the word diff. Returns 0 when the two are the same, 1 when they differ and 2 when a
// source cannot be opened, the output cannot be written or the command line is wrong, as diff
// does. Needs no display.
int runDiffCommand(const QStringList& arguments);

} // namespace quernix
