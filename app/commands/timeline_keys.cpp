/*
 * Holds the timeline's keys as nodes that point to their parents, with all names in one string. A
 * walk calls meet for each key, parents first, and add straight after for those that belong in the
 * timeline. Entries refer to nodes, facts and deleted places by index, so sort reorders only the
 * entries and forEach can still rebuild each path.
 */
#include "app/commands/timeline_keys.h"

#include <algorithm>

namespace quernix {
namespace {

bool onlyTheFile(const records::StoredFacts& facts) {
    return !facts.lastWritten && !facts.className && !facts.security;
}

} // namespace

void TimelineKeys::meet(const records::StoredKey& stored) {
    // Cuts the way back to the new key's ancestors: after A, A\B and A\B\C, a key at depth 1
    // leaves only A, its parent. The min keeps resize from growing the way with zeros, which would
    // pass for node 0.
    way_.resize(std::min(stored.depth, way_.size()));
    // Where a walk starts, its whole path stands for the name.
    const QStringView name = stored.depth == 0 ? QStringView(stored.path) : stored.name;
    nodes_.push_back(
        {names_.size(), std::uint32_t(name.size()), way_.empty() ? NoParent : way_.back()});
    names_.append(name.utf16(), std::size_t(name.size()));
    way_.push_back(std::uint32_t(nodes_.size() - 1));
}

void TimelineKeys::add(std::uint64_t filetime, Root root, records::StoredFacts facts) {
    // Only the latest record is compared, so keys share one while they come from the same file in
    // a row.
    const bool shared = onlyTheFile(facts) && !facts_.empty() && onlyTheFile(facts_.back()) &&
                        facts_.back().source == facts.source;
    if (!shared)
        facts_.push_back(std::move(facts));
    timed_.push_back(
        {filetime, std::uint32_t(nodes_.size() - 1), std::uint32_t(facts_.size() - 1), root, Live});
}

void TimelineKeys::addDeleted(std::uint64_t filetime, Root root, QStringView path,
                              records::StoredFacts facts, DeletedPlace place) {
    // The whole path is one node without a parent, and way_ is left alone. An add after this needs
    // a new meet first, since it takes the last node.
    nodes_.push_back({names_.size(), std::uint32_t(path.size()), NoParent});
    names_.append(path.utf16(), std::size_t(path.size()));
    facts_.push_back(std::move(facts));
    deleted_.push_back(std::move(place));
    timed_.push_back({filetime, std::uint32_t(nodes_.size() - 1), std::uint32_t(facts_.size() - 1),
                      root, std::uint32_t(deleted_.size() - 1)});
}

void TimelineKeys::sort() {
    std::sort(timed_.begin(), timed_.end(), [](const Timed& a, const Timed& b) {
        if (a.filetime != b.filetime)
            return a.filetime < b.filetime;
        // Nodes are numbered as they are met, so the index gives that order although std::sort is
        // not stable.
        return a.root != b.root ? a.root < b.root : a.node < b.node;
    });
}

void TimelineKeys::rebuildPath(std::uint32_t node) {
    ancestors_.clear();
    // Parents are reached from the bottom up, so the parts are collected first and joined in
    // reverse.
    for (std::uint32_t n = node; n != NoParent; n = nodes_[n].parent)
        ancestors_.push_back(n);
    path_.clear();
    for (auto n = ancestors_.rbegin(); n != ancestors_.rend(); ++n) {
        if (n != ancestors_.rbegin())
            path_ += u'\\';
        const Node& part = nodes_[*n];
        path_.append(names_, part.nameStart, part.nameSize);
    }
}

void TimelineKeys::forEach(const std::function<void(const TimelineEntry&)>& visit) {
    for (const Timed& timed : timed_) {
        rebuildPath(timed.node);
        // The entry's path is a view of path_, which the next round overwrites; a visitor must
        // copy what it wants to keep.
        visit(TimelineEntry{timed.filetime, path_, facts_[timed.facts],
                            timed.deleted == Live ? nullptr : &deleted_[timed.deleted]});
    }
}

} // namespace quernix
