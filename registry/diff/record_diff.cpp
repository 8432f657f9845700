/*
 * Writes each reported difference as one JSON object on its own line. addKey and removeKey share
 * wholeTree, which walks the tree and writes a key's record before those of its values, while
 * changeValues writes a key both sides hold and then its changed values. All records are built in
 * the line of out_, so one is ended before the next begins, and finish flushes what out_ still
 * holds.
 */
#include "registry/diff/record_diff.h"

#include "registry/model/tree_walk.h"
#include "registry/records/json_line.h"
#include "registry/records/record_writer.h"

namespace quernix::diff {

// A null side is left out, so an added key has "new" alone and a removed one "old" alone. Both
// sides get the same path, even where the sources spell it differently.
void RecordDiffOutput::keyRecord(const char* change, const QString& path, Key* before, Key* after) {
    records::JsonObject object(out_.line());
    object.text("record", u"key").text("change", QString::fromLatin1(change)).text("path", path);
    for (const auto& [name, key] : {std::pair{"old", before}, std::pair{"new", after}}) {
        if (!key)
            continue;
        records::JsonObject side = object.object(name);
        records::addKeyFields(side, path, records::readStoredFacts(*key), warn_);
        side.end();
    }
    object.end();
    out_.endLine();
}

void RecordDiffOutput::valueRecord(const char* change, const QString& path,
                                   const ValueChange& value) {
    records::JsonObject object(out_.line());
    object.text("record", u"value").text("change", QString::fromLatin1(change)).text("path", path);
    // At least one side must be set. When both are, after's spelling of the name stands for the
    // record.
    object.text("name", value.after ? value.after->name : value.before->name);
    for (const auto& [name, side] :
         {std::pair{"old", &value.before}, std::pair{"new", &value.after}}) {
        // The pairs hold pointers to the optionals, so no value is copied for the loop: *side
        // tests whether there is a value, and **side is that value.
        if (!*side)
            continue;
        records::JsonObject fields = object.object(name);
        records::addValueFields(fields, **side);
        fields.end();
    }
    object.end();
    out_.endLine();
}

// side tells which side the tree is on: "new" fills the new side of each record, anything else the
// old one. With empty set, the key gets its record and is counted, but its values and subkeys are
// not read; that is how a link leading back to a key above is written.
regfile::WrittenTree RecordDiffOutput::wholeTree(const std::shared_ptr<Key>& key,
                                                 const QString& path, std::size_t depth, bool empty,
                                                 const char* change, const char* side) {
    const bool added = side == std::string_view("new");
    if (empty) {
        keyRecord(change, path, added ? nullptr : key.get(), added ? key.get() : nullptr);
        return {1, 0};
    }
    regfile::WrittenTree written;
    walkTree(
        key, path, depth,
        [&](const WalkedKey& walked) {
            keyRecord(change, walked.path, added ? nullptr : &walked.key,
                      added ? &walked.key : nullptr);
            ++written.keys;
            // A key that is cut off still has its record and its count, but its values are left
            // out.
            if (walked.cutOff)
                return false;
            for (std::size_t i = 0; i < walked.key.valueCount(); ++i) {
                const Value value = walked.key.value(i);
                valueRecord(change, walked.path,
                            added ? ValueChange{std::nullopt, value}
                                  : ValueChange{value, std::nullopt});
                ++written.values;
            }
            return true;
        },
        warn_);
    return written;
}

regfile::WrittenTree RecordDiffOutput::addKey(const std::shared_ptr<Key>& key, const QString& path,
                                              std::size_t depth, bool empty) {
    return wholeTree(key, path, depth, empty, "added", "new");
}

void RecordDiffOutput::removeKey(const std::shared_ptr<Key>& key, const QString& path,
                                 std::size_t depth, bool empty) {
    // The counts are dropped, as removeKey returns none; the comparison counts removed keys and
    // values by a walk of its own.
    wholeTree(key, path, depth, empty, "removed", "old");
}

void RecordDiffOutput::changeValues(const QString& path, Key& before, Key& after,
                                    const std::vector<ValueChange>& changes) {
    keyRecord("changed", path, &before, &after);
    // The missing side decides the word: no before is "added", no after is "removed", and a value
    // on both sides is "changed".
    for (const ValueChange& change : changes)
        valueRecord(!change.before ? "added" : !change.after ? "removed" : "changed", path, change);
}

} // namespace quernix::diff
