#pragma once

#include "registry/model/roots.h"
#include "registry/model/warnings.h"
#include "registry/regfile/reg_writer.h"
#include "registry/regfile/tree_export.h"

#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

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

// The two sources' names, for warnings.
struct SourceNames {
    QString before;
    QString after;
};

// Where a difference goes: the lines of a registry export, or records (see RecordDiffOutput).
class DiffOutput {
public:
    virtual ~DiffOutput() = default;
    // A key `after` adds at `path`, `depth` levels below its root, with all below it (`empty`
    // for a link leading back, compared as an empty key); gives the keys and values written.
    virtual regfile::WrittenTree addKey(const std::shared_ptr<Key>& key, const QString& path,
                                        std::size_t depth, bool empty) = 0;
    // The highest key `after` lacks, with all below it.
    virtual void removeKey(const std::shared_ptr<Key>& key, const QString& path, std::size_t depth,
                           bool empty) = 0;
    // The values of a key both hold that differ: removed ones (before's, in before's order),
    // then added and changed ones (in after's order), each with the side or sides that hold it.
    struct ValueChange {
        std::optional<Value> before;
        std::optional<Value> after;
    };
    virtual void changeValues(const QString& path, Key& before, Key& after,
                              const std::vector<ValueChange>& changes) = 0;
};

// Writes the difference as the lines of a registry export (see writeDifference).
class RegDiffOutput : public DiffOutput {
public:
    RegDiffOutput(regfile::RegWriter& writer, const WarningSink& warn)
        : writer_(writer), warn_(warn) {}
    regfile::WrittenTree addKey(const std::shared_ptr<Key>& key, const QString& path,
                                std::size_t depth, bool empty) override;
    void removeKey(const std::shared_ptr<Key>& key, const QString& path, std::size_t depth,
                   bool empty) override;
    void changeValues(const QString& path, Key& before, Key& after,
                      const std::vector<ValueChange>& changes) override;

private:
    void checkText(QStringView text, const QString& path) const;

    regfile::RegWriter& writer_;
    const WarningSink& warn_;
};

// The difference walked in step as writeDifference walks it, told to `out`.
Summary compareRoots(const Roots& before, const Roots& after, const SourceNames& names,
                     DiffOutput& out, const WarningSink& warn);
Summary compareKeys(std::shared_ptr<Key> before, std::shared_ptr<Key> after, const QString& path,
                    std::size_t depth, const SourceNames& names, DiffOutput& out,
                    const WarningSink& warn);

// Writes the lines of a registry export that turn what `before` shows into what `after` shows
// when imported: [-KEY] for the highest key that `after` lacks, [KEY] and its values for each
// key it adds, and for a key both hold the values it adds or changes and "name"=- for those it
// removes. Names compare without regard to letter case, data byte for byte with the type; keys
// in both with the same values write nothing. Both trees are walked once, in step, in the
// window's order, holding only the keys on the current path. The caller writes the header and
// finishes the writer.
//
// A key whose name cannot stand in a [path] line is left out, a link that leads back to a key
// above it is compared as an empty key, and keys deeper than MaxKeyDepth are left out; each is
// told to `warn`.
Summary writeDifference(const Roots& before, const Roots& after, const SourceNames& names,
                        regfile::RegWriter& writer, const WarningSink& warn);

// The same for one key at `path` (its root's full name and the names below it), `depth` levels
// below its root, and what lies below it; a null key is one that its source lacks.
Summary writeKeyDifference(std::shared_ptr<Key> before, std::shared_ptr<Key> after,
                           const QString& path, std::size_t depth, const SourceNames& names,
                           regfile::RegWriter& writer, const WarningSink& warn);

} // namespace quernix::diff
