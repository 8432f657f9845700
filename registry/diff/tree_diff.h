#pragma once

#include "registry/diff/key_path.h"
#include "registry/model/roots.h"
#include "registry/model/warnings.h"
#include "registry/regfile/reg_writer.h"

#include <QString>
#include <cstddef>
#include <optional>

namespace quernix::diff {

struct Tally {
    std::size_t added = 0;
    std::size_t removed = 0;
    std::size_t changed = 0;
};

// What a difference holds. Every key and value counts, those inside an added or a removed key
// too; a key counts as changed when both sides hold it and its values differ.
struct Summary {
    Tally keys;
    Tally values;
    bool same() const;
};

// One side of a comparison; its name stands for it in warnings.
struct Side {
    const Roots& roots;
    QString name;
};

// Writes, after the header, the lines of a registry export that turn what `before` shows into
// what `after` shows when imported: [-KEY] for the highest key that `after` lacks, [KEY] and
// its values for each key it adds, and for a key both hold the values it adds or changes and
// "name"=- for those it removes. Names compare without regard to letter case, data byte for
// byte with the type. Both trees are walked once, in step, in the window's order; only the
// keys on the current path are held. `limit` confines both sides to one key and what is below
// it. A key that cannot be named in an export, one deeper than a registry allows, and one that
// leads back to a key above it (compared as an empty key) are told to `warn`.
Summary writeDifference(const Side& before, const Side& after, const std::optional<KeyPath>& limit,
                        regfile::RegWriter& writer, const WarningSink& warn);

} // namespace quernix::diff
