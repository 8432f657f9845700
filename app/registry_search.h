#pragma once

#include "app/text_pattern.h"
#include "registry/model/roots.h"
#include "registry/model/warnings.h"
#include "registry/regfile/output_sink.h"

namespace quernix {

// Where find looks: key names (below the roots), value names, value data.
struct SearchScope {
    bool keys = true;
    bool names = true;
    bool data = true;
};

// Writes each match in the window's order, one UTF-8 line each: a key's full path for a key
// name; the path, the value's name and its data as the window renders it, tab-separated, for a
// value. One thread walks the keys and reads the values, as sources read lazily and are not
// made for threads; `threads` others render and match them. Returns whether anything matched;
// throws the sink's WriteError.
bool searchRoots(const Roots& roots, const PatternSpec& pattern, SearchScope scope,
                 regfile::OutputSink& out, const WarningSink& warn, unsigned threads);

} // namespace quernix
