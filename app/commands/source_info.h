#pragma once

#include "registry/sources/open_sources.h"
#include "registry/sources/source_kind.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace quernix {

// What `quernix info` tells of a source: named facts in order, each a text, a number, a yes or
// no, a list of texts, or a list of groups of facts (one for each hive, profile or file).
struct InfoFact;
using InfoFacts = std::vector<InfoFact>;
using InfoValue = std::variant<QString, std::uint64_t, bool, QStringList, std::vector<InfoFacts>>;
struct InfoFact {
    const char* name; // snake_case, the JSON field's name
    InfoValue value;
};

// The facts of one source of a kind: what the kind's describer finds. Each describer opens the
// source itself; a fact it cannot find is left out. Throws SourceError when the source cannot be
// opened at all.
using SourceDescriber = InfoFacts (*)(const SourceRequest& request, const WarningSink& warn);

// The describer of each kind of source; a new kind of source adds a row here.
struct KindDescriber {
    SourceKind kind;
    const char* name; // "hive", "wine prefix", ...
    SourceDescriber describe;
};
const std::vector<KindDescriber>& sourceDescribers();

} // namespace quernix
