#pragma once

#include "app/commands/text_pattern.h"
#include "registry/model/roots.h"
#include "registry/model/warnings.h"
#include "registry/regfile/output_sink.h"

#include <functional>
#include <optional>

namespace quernix {

// Where find looks: key names (below the roots), value names, value data.
struct SearchScope {
    bool keys = true;
    bool names = true;
    bool data = true;
};

// How matches are written: find's tab-separated lines, or key and value records (see
// records::appendKeyRecord) as JSON Lines or as CSV under its header.
enum class MatchFormat { Text, JsonLines, Csv };

// Opens the sources, reporting damage to the sink; throws SourceError.
using OpenRoots = std::function<Roots(const WarningSink&)>;

// Writes each match in the window's order, one UTF-8 line each: a key's full path for a key
// name; the path, the value's name and its data as the window renders it, tab-separated, for a
// value. With `key`, a path as findKey takes it, only that key and what lies below it are
// searched, the key's own name too. Returns whether anything matched.
//
// The sources are opened once and read by `threads` threads at a time (keys read lazily, but
// safely from several threads): every thread walks the keys near where the search starts, and
// each subtree below them is searched by the first thread to reach it. A warning is reported once
// however many threads meet it. Throws SourceError when the sources cannot be opened, there is no
// such key, or the threads' walks meet different numbers of keys near the start (a source changed
// on disk meanwhile), and the sink's WriteError.
bool searchRegistry(const OpenRoots& open, const FindPattern& pattern, SearchScope scope,
                    regfile::OutputSink& out, const WarningSink& warn, unsigned threads,
                    const std::optional<QString>& key = std::nullopt,
                    MatchFormat format = MatchFormat::Text);

} // namespace quernix
