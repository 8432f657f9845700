#pragma once

#include "registry/model/roots.h"
#include "registry/sources/layer.h"

#include <vector>

namespace quernix {

// The registry that the sources make together, later ones over earlier ones: each root merges
// what the layers hold for it, a value of an upper layer replacing one of the same name.
// HKEY_CLASSES_ROOT merges the user's classes (HKEY_CURRENT_USER\Software\Classes) over
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes as Windows does, and HKEY_CURRENT_CONFIG is
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Hardware Profiles\Current, each with what a
// source names under those roots itself. A lone Wine prefix keeps its own roots. Throws
// SourceError when two sources claim the same place.
Roots combineLayers(std::vector<Layer> layers);

} // namespace quernix
