#pragma once

#include "registry/sources/open_sources.h"

#include <QStringList>

namespace quernix {

// Reads `quernix [--user NAME] [SOURCE...]`. --help and --version answer on standard output and
// end the program; an unknown option is told on standard error and ends it with status 1. The
// request's sampleDir is left for the caller.
SourceRequest parseCommandLine(const QStringList& arguments);

} // namespace quernix
