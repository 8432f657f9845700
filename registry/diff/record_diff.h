#pragma once

#include "registry/diff/tree_diff.h"
#include "registry/records/line_output.h"

namespace quernix::diff {

// Writes a difference as JSON Lines: a record for each key or value added, removed or changed,
// "change" saying which, with both sides' fields under "old" and "new" where each has one (key
// fields as addKeyFields gives them, value fields as addValueFields). Keys and values inside an
// added or removed key get records of their own; a key both hold whose values differ is
// "changed", before the records of its values.
class RecordDiffOutput : public DiffOutput {
public:
    RecordDiffOutput(regfile::OutputSink& sink, const WarningSink& warn)
        : out_(sink), warn_(warn) {}
    regfile::WrittenTree addKey(const std::shared_ptr<Key>& key, const QString& path,
                                std::size_t depth, bool empty) override;
    void removeKey(const std::shared_ptr<Key>& key, const QString& path, std::size_t depth,
                   bool empty) override;
    void changeValues(const QString& path, Key& before, Key& after,
                      const std::vector<ValueChange>& changes) override;
    void finish() { out_.flush(); }

private:
    regfile::WrittenTree wholeTree(const std::shared_ptr<Key>& key, const QString& path,
                                   std::size_t depth, bool empty, const char* change,
                                   const char* side);
    void keyRecord(const char* change, const QString& path, Key* before, Key* after);
    void valueRecord(const char* change, const QString& path, const ValueChange& value);

    records::LineOutput out_;
    const WarningSink& warn_;
};

} // namespace quernix::diff
