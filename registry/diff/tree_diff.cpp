#include "registry/diff/tree_diff.h"

#include "registry/diff/sorted_names.h"
#include "registry/dispatch/names.h"
#include "registry/model/memory_key.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quernix::diff {
namespace {

// Windows refuses to create keys more than this many levels below a root.
constexpr std::size_t MaxKeyDepth = 512;

enum class Mode {
    Both,    // both sides hold the key
    Added,   // only the after side: written whole
    Removed, // only the before side: its [-KEY] line is written once, above; only counted here
};

bool sameValue(const Value& a, const Value& b) {
    return a.type == b.type && a.data == b.data;
}

// One key being walked: each side's subkeys in name order and how far the walk has come.
struct Frame {
    std::shared_ptr<Key> before;
    std::shared_ptr<Key> after;
    std::vector<NamedIndex> beforeNames;
    std::vector<NamedIndex> afterNames;
    std::size_t nextBefore = 0;
    std::size_t nextAfter = 0;
    QString path;
    std::size_t depth;
    Mode mode;
};

class Walk {
public:
    Walk(const Side& before, const Side& after, regfile::RegWriter& writer, const WarningSink& warn)
        : beforeSide_(before), afterSide_(after), writer_(writer), warn_(warn),
          empty_(std::make_shared<MemoryKey>()) {}

    // Compares the keys at path and everything below them; either may be null (absent).
    void run(std::shared_ptr<Key> before, std::shared_ptr<Key> after, const QString& path,
             std::size_t depth) {
        if (!before && !after)
            return;
        const Mode mode = !before ? Mode::Added : !after ? Mode::Removed : Mode::Both;
        if (mode == Mode::Removed)
            writer_.removedKey(path);
        enter(std::move(before), std::move(after), path, depth, mode);
        while (!stack_.empty())
            step();
    }

    const Summary& summary() const { return summary_; }

private:
    void enter(std::shared_ptr<Key> before, std::shared_ptr<Key> after, QString path,
               std::size_t depth, Mode mode) {
        switch (mode) {
        case Mode::Both:
            if (writeValueChanges(*before, *after, path, KeyLine::IfChanged))
                ++summary_.keys.changed;
            break;
        case Mode::Added:
            ++summary_.keys.added;
            writeValueChanges(*empty_, *after, path, KeyLine::Always);
            break;
        case Mode::Removed:
            ++summary_.keys.removed;
            summary_.values.removed += before->valueCount();
            break;
        }
        Frame frame{
            std::move(before), std::move(after), {}, {}, 0, 0, std::move(path), depth, mode};
        if (frame.before)
            frame.beforeNames = subkeysByName(*frame.before);
        if (frame.after)
            frame.afterNames = subkeysByName(*frame.after);
        if (!frame.beforeNames.empty() || !frame.afterNames.empty())
            stack_.push_back(std::move(frame));
    }

    // Takes the next subkey of the innermost key, from one side or from both.
    void step() {
        Frame& frame = stack_.back();
        const bool hasBefore = frame.nextBefore < frame.beforeNames.size();
        const bool hasAfter = frame.nextAfter < frame.afterNames.size();
        if (!hasBefore && !hasAfter) {
            stack_.pop_back();
            return;
        }
        const NamedIndex* before = hasBefore ? &frame.beforeNames[frame.nextBefore] : nullptr;
        const NamedIndex* after = hasAfter ? &frame.afterNames[frame.nextAfter] : nullptr;
        if (before && after && !sameName(before->name, after->name)) {
            if (compareNames(before->name, after->name) < 0)
                after = nullptr;
            else
                before = nullptr;
        }
        if (before)
            ++frame.nextBefore;
        if (after)
            ++frame.nextAfter;

        const QString& name = after ? after->name : before->name;
        const QString path = frame.path + u'\\' + name;
        if (!regfile::RegWriter::canNameKey(name)) {
            tell(QStringLiteral("%1: a key named \"%2\" cannot be written in an export; it is "
                                "left out of the comparison")
                     .arg(frame.path, name));
            return;
        }
        if (frame.depth + 1 > MaxKeyDepth) {
            tell(QStringLiteral("%1: keys deeper than %2 levels are left out of the comparison")
                     .arg(frame.path)
                     .arg(MaxKeyDepth));
            return;
        }
        auto beforeKey =
            before ? childOf(frame.before, before->index, &Frame::before, path, beforeSide_.name)
                   : nullptr;
        auto afterKey =
            after ? childOf(frame.after, after->index, &Frame::after, path, afterSide_.name)
                  : nullptr;
        Mode mode = frame.mode;
        if (mode == Mode::Both && !afterKey) {
            mode = Mode::Removed;
            writer_.removedKey(path);
        } else if (mode == Mode::Both && !beforeKey) {
            mode = Mode::Added;
        }
        // frame may move when enter() grows the stack.
        const std::size_t depth = frame.depth + 1;
        enter(std::move(beforeKey), std::move(afterKey), path, depth, mode);
    }

    // The subkey, or an empty key when it is one of the keys on the current path again.
    std::shared_ptr<Key> childOf(const std::shared_ptr<Key>& parent, std::size_t index,
                                 std::shared_ptr<Key> Frame::*side, const QString& path,
                                 const QString& sourceName) {
        std::shared_ptr<Key> child = parent->subkey(index);
        const void* identity = child->identity();
        for (const Frame& frame : stack_) {
            if (frame.*side && (frame.*side)->identity() == identity) {
                tell(QStringLiteral("%1: %2 leads back to a key above it; compared as an empty "
                                    "key")
                         .arg(sourceName, path));
                return empty_;
            }
        }
        return child;
    }

    enum class KeyLine { IfChanged, Always };

    // Writes the [KEY] line and the value lines that turn before's values into after's; tells
    // whether they differ.
    bool writeValueChanges(Key& before, Key& after, const QString& path, KeyLine keyLine) {
        const std::vector<NamedIndex> old = valuesByName(before);
        const std::vector<NamedIndex> now = valuesByName(after);
        std::vector<std::size_t> removed;
        std::vector<std::pair<std::size_t, Value>> set; // by index in after
        std::size_t i = 0;
        std::size_t j = 0;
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
        const bool changed = !removed.empty() || !set.empty();
        if (changed || keyLine == KeyLine::Always)
            writer_.key(path);
        if (!changed)
            return false;
        // In the order each source lists them, as an export of it would.
        std::sort(removed.begin(), removed.end());
        std::sort(set.begin(), set.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const std::size_t index : removed)
            writer_.removedValue(before.valueName(index));
        for (const auto& [index, value] : set)
            writer_.value(value);
        return true;
    }

    void tell(const QString& warning) const {
        if (warn_)
            warn_(warning);
    }

    const Side& beforeSide_;
    const Side& afterSide_;
    regfile::RegWriter& writer_;
    const WarningSink& warn_;
    const std::shared_ptr<Key> empty_;
    std::vector<Frame> stack_;
    Summary summary_;
};

} // namespace

bool Summary::same() const {
    return keys.added == 0 && keys.removed == 0 && keys.changed == 0 && values.added == 0 &&
           values.removed == 0 && values.changed == 0;
}

Summary writeDifference(const Side& before, const Side& after, const std::optional<KeyPath>& limit,
                        regfile::RegWriter& writer, const WarningSink& warn) {
    Walk walk(before, after, writer, warn);
    writer.header();
    for (std::size_t i = 0; i < RootCount; ++i) {
        const Root root = static_cast<Root>(i);
        if (limit && limit->root != root)
            continue;
        const KeyPath path = limit ? *limit : KeyPath{root, {}};
        FoundKey old = findKey(before.roots, path);
        FoundKey now = findKey(after.roots, path);
        if (path.names.isEmpty()) {
            // A root is always there, empty where a source never names it.
            const auto orEmpty = [](std::shared_ptr<Key> key) {
                return key ? std::move(key) : std::make_shared<MemoryKey>();
            };
            walk.run(orEmpty(std::move(old.key)), orEmpty(std::move(now.key)), old.path, 0);
        } else {
            const QString& spelled = now.key ? now.path : old.path;
            walk.run(std::move(old.key), std::move(now.key), spelled,
                     static_cast<std::size_t>(path.names.size()));
        }
    }
    writer.finish();
    return walk.summary();
}

} // namespace quernix::diff
