/*
 * Compares two registry trees by walking both in step and telling a DiffOutput what was added,
 * removed or changed, while a Summary keeps the counts. compareRoots and compareKeys hand their
 * keys to a Walk, whose run repeats step over a stack of the keys on the current path that both
 * sides hold. A subkey found on both sides goes to enterBoth, and one found on a single side goes
 * whole to add or remove. The merge relies on both lists being sorted the way compareNames orders
 * names. RegDiffOutput turns the reports into registry export lines.
 */
#include "registry/diff/tree_diff.h"

#include "registry/diff/value_names.h"
#include "registry/model/memory_key.h"
#include "registry/model/tree_walk.h"
#include "registry/names/names.h"
#include "registry/regfile/tree_export.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quernix::diff {
namespace {

// The name plays no part: values are paired without regard to letter case, so one renamed from
// "Path" to "PATH" with the same type and data is no difference.
bool sameValue(const Value& a, const Value& b) {
    return a.type == b.type && a.data == b.data;
}

// Names that differ only in letter case are one name; a source that holds both shows the
// first in the window's order.
std::vector<NamedSubkey> subkeysOnce(Key& key) {
    std::vector<NamedSubkey> subkeys = subkeysInOrder(key);
    const auto repeated = [](const NamedSubkey& a, const NamedSubkey& b) {
        return sameName(a.name, b.name);
    };
    // std::unique drops only neighbours, which is enough because the sorted list puts equal names
    // side by side: "Run", "RUN", "Setup" becomes "Run", "Setup".
    subkeys.erase(std::unique(subkeys.begin(), subkeys.end(), repeated), subkeys.end());
    return subkeys;
}

// A key that both sides hold, being walked: each side's subkeys in the window's order and how
// far the walk has come through them.
struct Level {
    std::shared_ptr<Key> before;
    std::shared_ptr<Key> after;
    // The identities are kept for each side so that a link on one side is checked only against the
    // keys above it on that same side.
    KeyIdentity beforeIdentity;
    KeyIdentity afterIdentity;
    std::vector<NamedSubkey> beforeSubkeys;
    std::vector<NamedSubkey> afterSubkeys;
    // The next subkey not yet taken on each side; the two advance separately, as one side may hold
    // names the other lacks.
    std::size_t nextBefore = 0;
    std::size_t nextAfter = 0;
    QString path;
    std::size_t depth = 0;
};

// One side's subkey: the key, or an empty key standing for a link that leads back to a key
// above it.
struct Subkey {
    std::shared_ptr<Key> key;
    // Tells add and remove that nothing below this key is to be written or counted.
    bool leadsBack = false;
};

class Walk {
public:
    // The names, the output and the warning sink are held by reference and must outlive the walk.
    Walk(const SourceNames& names, DiffOutput& out, const WarningSink& warn)
        : names_(names), out_(out), warn_(warn), empty_(std::make_shared<MemoryKey>()) {}

    // Either key may be null, meaning that its side lacks it; with both null nothing happens. The
    // loop empties the stack before returning, so run can be called again and the summary adds up
    // over the calls.
    void run(std::shared_ptr<Key> before, std::shared_ptr<Key> after, const QString& path,
             std::size_t depth) {
        if (before && after)
            enterBoth(std::move(before), std::move(after), path, depth);
        else if (after)
            add(Subkey{std::move(after)}, path, depth);
        else if (before)
            remove(Subkey{std::move(before)}, path, depth);
        while (!levels_.empty())
            step();
    }

    const Summary& summary() const { return summary_; }

private:
    void enterBoth(std::shared_ptr<Key> before, std::shared_ptr<Key> after, const QString& path,
                   std::size_t depth) {
        // The values are read and merged only when sameStoredValues does not already settle the
        // matter. The key counts once, however many of its values differ, and its values are
        // reported before anything below it.
        if (!before->sameStoredValues(*after) && writeValueChanges(*before, *after, path))
            ++summary_.keys.changed;
        Level level;
        // Identities and subkey lists must be read before the pointers are moved into the level
        // below.
        level.beforeIdentity = before->identity();
        level.afterIdentity = after->identity();
        level.beforeSubkeys = subkeysOnce(*before);
        level.afterSubkeys = subkeysOnce(*after);
        level.before = std::move(before);
        level.after = std::move(after);
        level.path = path;
        level.depth = depth;
        // A key without subkeys on either side needs no level: nothing lies below it, so no link
        // can lead back to it from there.
        if (!level.beforeSubkeys.empty() || !level.afterSubkeys.empty())
            levels_.push_back(std::move(level));
    }

    // Written whole, as an export writes it.
    void add(const Subkey& key, const QString& path, std::size_t depth) {
        // The counts come from the output, which writes the whole subtree itself; no level is
        // pushed for it.
        const regfile::WrittenTree written = out_.addKey(key.key, path, depth, key.leadsBack);
        summary_.keys.added += written.keys;
        summary_.values.added += written.values;
    }

    // The key and all below it go; what goes is counted.
    void remove(const Subkey& key, const QString& path, std::size_t depth) {
        out_.removeKey(key.key, path, depth, key.leadsBack);
        if (key.leadsBack) {
            ++summary_.keys.removed;
            return;
        }
        walkTree(key.key, path, depth,
                 [&](const WalkedKey& walked) {
                     ++summary_.keys.removed;
                     summary_.values.removed += walked.key.valueCount();
                     return true;
                 },
                 {});
    }

    // Takes the next subkey of the innermost key both hold, from one side or from both.
    void step() {
        Level& level = levels_.back();
        const bool hasBefore = level.nextBefore < level.beforeSubkeys.size();
        const bool hasAfter = level.nextAfter < level.afterSubkeys.size();
        if (!hasBefore && !hasAfter) {
            levels_.pop_back();
            return;
        }
        const NamedSubkey* before = hasBefore ? &level.beforeSubkeys[level.nextBefore] : nullptr;
        const NamedSubkey* after = hasAfter ? &level.afterSubkeys[level.nextAfter] : nullptr;
        // One step of a merge. With A, C before and B, C after, the first step takes A from before
        // alone (removed), the second B from after alone (added), and the third C from both.
        if (before && after && !sameName(before->name, after->name)) {
            if (compareNames(before->name, after->name) < 0)
                after = nullptr;
            else
                before = nullptr;
        }
        // The cursors move on before any of the returns below; otherwise a skipped name would be
        // taken again forever.
        if (before)
            ++level.nextBefore;
        if (after)
            ++level.nextAfter;

        // When both sides hold the key, the spelling in after is the one used in paths. At least
        // one pointer is set here.
        const QString& name = after ? after->name : before->name;
        if (!regfile::RegWriter::canNameKey(name)) {
            warn_(regfile::RegWriter::unnamableKeyWarning(level.path + u'\\' + name, name));
            return;
        }
        // Moving both cursors to the end gives one warning for the whole level instead of one for
        // each subkey; the next step then pops the level.
        if (atDepthLimit(level.depth)) {
            warn_(depthLimitWarning(level.path) + QStringLiteral(" of the comparison"));
            level.nextBefore = level.beforeSubkeys.size();
            level.nextAfter = level.afterSubkeys.size();
            return;
        }
        // A string of its own rather than a reference into level, so it stays valid when enterBoth
        // pushes onto levels_.
        const QString path = level.path + u'\\' + name;
        const std::size_t depth = level.depth + 1;
        Subkey beforeKey = before ? subkey(*level.before, before->index, &Level::beforeIdentity,
                                           path, names_.before)
                                  : Subkey{};
        Subkey afterKey =
            after ? subkey(*level.after, after->index, &Level::afterIdentity, path, names_.after)
                  : Subkey{};
        // level is not used below: entering a key may move it.
        if (!afterKey.key)
            remove(beforeKey, path, depth);
        else if (!beforeKey.key)
            add(afterKey, path, depth);
        else
            enterBoth(std::move(beforeKey.key), std::move(afterKey.key), path, depth);
    }

    Subkey subkey(Key& parent, std::size_t index, KeyIdentity Level::*side, const QString& path,
                  const QString& sourceName) {
        std::shared_ptr<Key> key = parent.subkey(index);
        const KeyIdentity identity = key->identity();
        // Only the keys on the current path are in levels_, so a link to a key elsewhere is
        // followed as usual. Without this check, a link to a key above would be walked round and
        // round until the depth limit.
        if (!leadsBack(levels_, identity, side))
            return Subkey{std::move(key)};
        warn_(QStringLiteral("%1: in %2, a link that leads back to a key above it; compared as an "
                             "empty key")
                  .arg(path, sourceName));
        return Subkey{empty_, true};
    }

    // Writes the [KEY] line and the value lines that turn before's values into after's when they
    // differ; tells whether they do.
    bool writeValueChanges(Key& before, Key& after, const QString& path) {
        const std::vector<NamedValue> old = valuesByName(before);
        const std::vector<NamedValue> now = valuesByName(after);
        std::vector<std::size_t> removed;
        std::vector<std::pair<std::size_t, Value>> set; // by index in after
        std::size_t i = 0;
        std::size_t j = 0;
        // The same merge as in step, over values: with A, B before and B, C after, A is removed, B
        // is compared and C is added. Once one list runs out, the rest of the other is all removed
        // or all added.
        while (i < old.size() || j < now.size()) {
            const bool both = i < old.size() && j < now.size();
            if (both && sameName(old[i].name, now[j].name)) {
                Value value = after.value(now[j].index);
                if (!sameValue(before.value(old[i].index), value)) {
                    ++summary_.values.changed;
                    set.emplace_back(now[j].index, std::move(value));
                }
                ++i;
                ++j;
            } else if (j == now.size() || (both && compareNames(old[i].name, now[j].name) < 0)) {
                ++summary_.values.removed;
                removed.push_back(old[i++].index);
            } else {
                ++summary_.values.added;
                set.emplace_back(now[j].index, after.value(now[j].index));
                ++j;
            }
        }
        if (removed.empty() && set.empty())
            return false;
        // In the order each source lists them, as an export of it would.
        std::sort(removed.begin(), removed.end());
        std::sort(set.begin(), set.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<DiffOutput::ValueChange> changes;
        for (const std::size_t index : removed)
            changes.push_back({before.value(index), std::nullopt});
        // The set holds only the value from after, so its counterpart is looked up again by name;
        // finding none marks the value as added.
        for (auto& [index, value] : set) {
            const auto old = before.findValue(value.name);
            changes.push_back(
                {old ? std::optional(before.value(*old)) : std::nullopt, std::move(value)});
        }
        out_.changeValues(path, before, after, changes);
        return true;
    }

    const SourceNames& names_;
    DiffOutput& out_;
    const WarningSink& warn_;
    const std::shared_ptr<Key> empty_;
    std::vector<Level> levels_;
    Summary summary_;
};

} // namespace

// True when nothing was counted; keys left out with a warning do not show here.
bool Summary::same() const {
    return keys.added == 0 && keys.removed == 0 && keys.changed == 0 && values.added == 0 &&
           values.removed == 0 && values.changed == 0;
}

regfile::WrittenTree RegDiffOutput::addKey(const std::shared_ptr<Key>& key, const QString& path,
                                           std::size_t depth, bool empty) {
    // A link that leads back gets its key line alone, counted as one key and no values.
    if (empty) {
        writer_.key(path);
        return {1, 0};
    }
    regfile::WrittenTree written;
    regfile::writeKeyTree(writer_, key, path, depth, warn_, &written);
    return written;
}

// One line for the top key stands for everything below it, so the key itself is not needed here.
void RegDiffOutput::removeKey(const std::shared_ptr<Key>&, const QString& path, std::size_t, bool) {
    checkText(path, path);
    writer_.removedKey(path);
}

void RegDiffOutput::changeValues(const QString& path, Key&, Key&,
                                 const std::vector<ValueChange>& changes) {
    checkText(path, path);
    writer_.key(path);
    for (const ValueChange& change : changes) {
        // Each change has at least one side, so before is read only when after is empty, that is,
        // for a removed value.
        const QString& name = change.after ? change.after->name : change.before->name;
        // Only this value is skipped; the key line and the other changes are still written.
        if (!regfile::RegWriter::canNameValue(name)) {
            warn_(regfile::RegWriter::unnamableValueWarning(path, name));
            continue;
        }
        checkText(name, path);
        if (change.after)
            writer_.value(*change.after);
        else
            writer_.removedValue(name);
    }
}

// Only warns: the callers write the line all the same.
void RegDiffOutput::checkText(QStringView text, const QString& path) const {
    if (!writer_.keepsText(text))
        warn_(QStringLiteral("%1: half a UTF-16 surrogate pair in a name cannot be written in "
                             "UTF-8; the diff does not name it exactly")
                  .arg(path));
}

Summary writeDifference(const Roots& before, const Roots& after, const SourceNames& names,
                        regfile::RegWriter& writer, const WarningSink& warn) {
    RegDiffOutput out(writer, warn);
    return compareRoots(before, after, names, out, warn);
}

Summary compareRoots(const Roots& before, const Roots& after, const SourceNames& names,
                     DiffOutput& out, const WarningSink& warn) {
    // A single walk serves all the roots, so the summary covers them together.
    Walk walk(names, out, warn);
    // A root is always there, empty where a source never names it.
    const auto orEmpty = [](const std::shared_ptr<Key>& key) -> std::shared_ptr<Key> {
        // With an empty key in place of a null one, a root is never itself added or removed; what
        // it holds on the other side is reported item by item.
        return key ? key : std::make_shared<MemoryKey>();
    };
    for (std::size_t i = 0; i < RootCount; ++i)
        walk.run(orEmpty(before[i]), orEmpty(after[i]),
                 QLatin1String(rootName(static_cast<Root>(i))), 0);
    return walk.summary();
}

Summary writeKeyDifference(std::shared_ptr<Key> before, std::shared_ptr<Key> after,
                           const QString& path, std::size_t depth, const SourceNames& names,
                           regfile::RegWriter& writer, const WarningSink& warn) {
    RegDiffOutput out(writer, warn);
    return compareKeys(std::move(before), std::move(after), path, depth, names, out, warn);
}

Summary compareKeys(std::shared_ptr<Key> before, std::shared_ptr<Key> after, const QString& path,
                    std::size_t depth, const SourceNames& names, DiffOutput& out,
                    const WarningSink& warn) {
    // Unlike in compareRoots, a null key is passed on as it is, so the key at path can itself be
    // reported as added or removed.
    Walk walk(names, out, warn);
    walk.run(std::move(before), std::move(after), path, depth);
    return walk.summary();
}

} // namespace quernix::diff
