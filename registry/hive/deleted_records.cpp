#include "registry/hive/deleted_records.h"

#include "registry/hive/dead_space.h"
#include "registry/hive/hive_key.h"
#include "registry/hive/hive_records.h"
#include "registry/hive/log_recovery.h"
#include "registry/hive/regf_format.h"
#include "registry/names/limits.h"
#include "registry/names/names.h"

#include <algorithm>
#include <map>

namespace quernix::hive {

namespace {

// A key node or value key that passed the checks, by cell offset.
struct KeyCandidate {
    std::uint32_t offset = 0;
    std::uint32_t parent = 0;
    std::uint32_t valueCount = 0;
    // Checked only when valueCount is above zero; otherwise it may hold anything.
    std::uint32_t valueList = 0;
};
struct ValueCandidate {
    std::uint32_t offset = 0;
    // Set when a key takes the value, so that it is not listed under a second key or again as
    // unassociated.
    bool claimed = false;
};

// A name such as Windows writes: no control characters. A record whose name holds one was, in
// the hives met, partly overwritten by a later cell (a size field inside its name); a live
// key may still hold one, put there on purpose, but a deleted one is not told from garbage.
bool plausibleName(const ByteView& bytes, bool compressed) {
    // Steps by whole code units, so a UTF-16 unit such as 0x0041 is judged as one number and not
    // failed for its zero byte. An empty name passes: a value may have none, while checkKey
    // refuses a zero length itself.
    const std::size_t unit = compressed ? 1 : 2;
    for (std::size_t i = 0; i + unit <= bytes.size(); i += unit) {
        const unsigned code = compressed ? bytes.data()[i] : bytes.u16(i);
        if (code < 0x20)
            return false;
    }
    return true;
}

// A binary search, so the candidates must be in ascending offset order. Null when none starts
// exactly at the offset. The pointer stays good because the vectors stop growing once
// findCandidates is done.
template <typename Candidate>
Candidate* findAt(std::vector<Candidate>& candidates, std::uint32_t offset) {
    const auto it = std::lower_bound(
        candidates.begin(), candidates.end(), offset,
        [](const Candidate& candidate, std::uint32_t at) { return candidate.offset < at; });
    return it != candidates.end() && it->offset == offset ? &*it : nullptr;
}

class Scanner {
public:
    // Keeps references to the image, live cells and dead space, which must outlive the scanner. A
    // value list entry takes four bytes, so 4096 bytes of dead space allow 1024 entries and 4096
    // bytes of data. The budgets read dead_, which is therefore declared before them.
    Scanner(const HiveImage& image, const LiveCells& live, const DeadSpace& dead,
            const WarningSink& warn)
        : image_(image), bins_(image.bins()), live_(live), dead_(dead), warn_(warn),
          entryBudget_(dead_.bytes() / 4), dataBudget_(dead_.bytes()) {}

    void findCandidates();
    std::vector<RecoveredKey> keys();
    std::vector<LiveKeyValues> liveKeyValues();
    std::vector<RecoveredValue> unassociated();

private:
    // The size its stale size field gives a cell in dead space, whichever its sign.
    std::uint32_t staleSize(std::uint32_t cell) const {
        const std::uint32_t field = bins_.u32(cell);
        return field & regf::cell::Allocated ? 0u - field : field;
    }
    // A stale cell of at least `bytes` of data, lying wholly in dead space.
    bool deadCell(std::uint32_t cell, std::size_t bytes) const {
        const std::size_t size = regf::cell::SizeField + bytes;
        return cell % regf::cell::Alignment == 0 && dead_.holds(cell, size) &&
               staleSize(cell) >= size;
    }
    bool insideBins(std::uint32_t offset) const {
        return offset % regf::cell::Alignment == 0 && offset < bins_.size();
    }
    void checkKey(std::uint32_t cell);
    void checkValue(std::uint32_t cell);
    RecoveredValue recoverValue(std::uint32_t offset);
    std::optional<QByteArray> recoverData(const ByteView& vk);
    std::optional<QString> className(const ByteView& nk) const;
    std::vector<RecoveredValue> claimValues(const KeyCandidate& key);
    void warnOnce(bool& given, const QString& what) const {
        if (!given)
            warn_(QStringLiteral("%1: %2").arg(image_.displayName(), what));
        given = true;
    }

    const HiveImage& image_;
    const ByteView& bins_;
    const LiveCells& live_;
    const DeadSpace& dead_;
    WarningSink warn_;
    std::vector<KeyCandidate> keys_;
    std::vector<ValueCandidate> values_;
    // Both budgets are shared by the whole scan, not given to each key. Stale lists and records
    // can name the same bytes many times over, and the budgets stop that from multiplying the
    // work.
    std::size_t entryBudget_;
    std::size_t dataBudget_;
    bool entriesCut_ = false;
    bool dataCut_ = false;
};

void Scanner::findCandidates() {
    for (const DeadSpace::Span& span : dead_.spans()) {
        // Rounds the start up to the next aligned offset, so with an alignment of 8 a span from 13
        // is searched from 16. The 64-bit sum cannot wrap near the top of the offset range.
        const std::uint64_t first = (std::uint64_t(span.start) + regf::cell::Alignment - 1) /
                                    regf::cell::Alignment * regf::cell::Alignment;
        // Tries each aligned position instead of jumping by cell size, so a record buried inside a
        // larger free cell is found as well. The bound leaves room for the size field and the two
        // signature bytes. Candidates are appended as they are met, so the order findAt needs
        // rests on the spans ascending.
        for (std::uint64_t at = first; at + regf::cell::SizeField + 2 <= span.end;
             at += regf::cell::Alignment) {
            const auto cell = std::uint32_t(at);
            const ByteView record =
                bins_.slice(cell + regf::cell::SizeField, span.end - cell - regf::cell::SizeField);
            if (record.startsWith("nk"))
                checkKey(cell);
            else if (record.startsWith("vk"))
                checkValue(cell);
        }
    }
}

void Scanner::checkKey(std::uint32_t cell) {
    // The fixed part must be dead before its fields are read. Only then is the name length known,
    // and the test is repeated below with the name included.
    if (!deadCell(cell, regf::nk::Name))
        return;
    const ByteView nk = bins_.slice(cell + regf::cell::SizeField, regf::nk::Name);
    const std::uint16_t flags = nk.u16(regf::nk::Flags);
    const std::size_t nameBytes = nk.u16(regf::nk::NameLength);
    const bool compressed = flags & regf::nk::CompressedName;
    const std::size_t characters = compressed ? nameBytes : nameBytes / 2;
    // The order of the tests counts: the name is sliced for plausibleName only after deadCell has
    // accepted its full length. The limit is in characters, so 20 bytes count as 20 when
    // compressed and as 10 otherwise.
    if (nameBytes == 0 || (!compressed && nameBytes % 2 != 0) || characters > MaxKeyNameLength ||
        !deadCell(cell, regf::nk::Name + nameBytes) || (flags & regf::nk::HiveRoot) ||
        !plausibleName(bins_.slice(cell + regf::cell::SizeField + regf::nk::Name, nameBytes),
                       compressed))
        return;
    const KeyCandidate key{cell, nk.u32(regf::nk::Parent), nk.u32(regf::nk::ValueCount),
                           nk.u32(regf::nk::ValueList)};
    // A key naming itself as parent is refused here; longer loops are left to linkChains. Holding
    // the count to the four-byte entries that fit in the bins also keeps the 32-bit `valueCount *
    // 4` in claimValues from wrapping.
    if (!insideBins(key.parent) || key.parent == cell ||
        (key.valueCount > 0 &&
         (!insideBins(key.valueList) || key.valueCount > bins_.size() / sizeof(std::uint32_t))))
        return;
    keys_.push_back(key);
}

void Scanner::checkValue(std::uint32_t cell) {
    if (!deadCell(cell, regf::vk::Name))
        return;
    const ByteView vk = bins_.slice(cell + regf::cell::SizeField, regf::vk::Name);
    const std::size_t nameBytes = vk.u16(regf::vk::NameLength);
    const bool compressed = vk.u16(regf::vk::Flags) & regf::vk::CompressedName;
    const std::size_t characters = compressed ? nameBytes : nameBytes / 2;
    // A length of zero is let through here, unlike for keys, since a key's default value has no
    // name.
    if ((!compressed && nameBytes % 2 != 0) || characters > MaxValueNameLength ||
        !deadCell(cell, regf::vk::Name + nameBytes) ||
        !plausibleName(bins_.slice(cell + regf::cell::SizeField + regf::vk::Name, nameBytes),
                       compressed))
        return;
    // The flag shares the field with the length. When it is set, the data sits in the record's own
    // offset field, so 0x80000004 means four bytes held there and no data cell to look for.
    const std::uint32_t sizeField = vk.u32(regf::vk::DataSize);
    const std::uint32_t size = sizeField & ~regf::vk::ResidentData;
    if (sizeField & regf::vk::ResidentData) {
        // An empty value passes without a look at its offset, which recoverData does not use in
        // that case either.
        if (size > regf::vk::MaxResidentSize)
            return;
    } else if (size > 0 && (size > bins_.size() || !insideBins(vk.u32(regf::vk::DataOffset)))) {
        return;
    }
    values_.push_back({cell, false});
}

// Looks for the data in the record itself, then in a single cell, then in the segments of a
// big-data record. No result means the data is lost, while an empty array is a value that really
// is empty. The budget is charged only for data read in full from cells.
std::optional<QByteArray> Scanner::recoverData(const ByteView& vk) {
    const std::uint32_t sizeField = vk.u32(regf::vk::DataSize);
    const std::size_t size = sizeField & ~regf::vk::ResidentData;
    const auto bytes = [](const ByteView& view) {
        return QByteArray(reinterpret_cast<const char*>(view.data()), qsizetype(view.size()));
    };
    if (sizeField & regf::vk::ResidentData)
        return bytes(vk.slice(regf::vk::DataOffset, size));
    if (size == 0)
        return QByteArray();
    // Tested before anything is read or reserved, so the buffer reserved below is bounded by the
    // dead space too.
    if (size > dataBudget_) {
        warnOnce(dataCut_, QStringLiteral("more deleted value data than the hive's dead space "
                                          "holds; the rest is reported lost"));
        return std::nullopt;
    }
    const std::uint32_t dataCell = vk.u32(regf::vk::DataOffset);
    const auto data = [&](std::uint32_t cell, std::size_t length) {
        return bins_.slice(cell + regf::cell::SizeField, length);
    };
    if (deadCell(dataCell, size)) {
        dataBudget_ -= size;
        return bytes(data(dataCell, size));
    }
    // Segments are considered only for format versions and sizes that can use them. deadCell again
    // comes before the signature is read.
    if (image_.minorVersion() < 4 || size <= regf::db::SegmentBytes ||
        !deadCell(dataCell, regf::db::Size) || !data(dataCell, 2).startsWith("db"))
        return std::nullopt;
    const ByteView db = data(dataCell, regf::db::Size);
    const std::size_t segments = db.u16(regf::db::SegmentCount);
    const std::uint32_t list = db.u32(regf::db::SegmentList);
    if (!deadCell(list, segments * 4))
        return std::nullopt;
    QByteArray joined;
    joined.reserve(qsizetype(size));
    // Stops at the end of the list or when the data is complete, whichever comes first. A list
    // that is too short, or empty, leaves fewer bytes than the size and counts as lost.
    for (std::size_t i = 0; i < segments && std::size_t(joined.size()) < size; ++i) {
        const std::uint32_t segment = data(list, segments * 4).u32(i * 4);
        // Each segment but the last is read full: a value of SegmentBytes + 100 takes SegmentBytes
        // from the first and 100 from the second.
        const std::size_t take =
            std::min(size - std::size_t(joined.size()), regf::db::SegmentBytes);
        if (!deadCell(segment, take))
            return std::nullopt;
        joined.append(bytes(data(segment, take)));
    }
    if (std::size_t(joined.size()) < size)
        return std::nullopt;
    dataBudget_ -= size;
    return joined;
}

// Takes only offsets that checkValue accepted, as it reads the record without testing it again.
// Each call may spend data budget, so callers use it once for each value.
RecoveredValue Scanner::recoverValue(std::uint32_t offset) {
    const ByteView vk = bins_.slice(
        offset + regf::cell::SizeField,
        regf::vk::Name + bins_.u16(offset + regf::cell::SizeField + regf::vk::NameLength));
    RecoveredValue value;
    value.offset = offset;
    value.value.name = decodeName({vk.slice(regf::vk::Name, vk.size() - regf::vk::Name),
                                   bool(vk.u16(regf::vk::Flags) & regf::vk::CompressedName)});
    value.value.type = vk.u32(regf::vk::Type);
    if (auto data = recoverData(vk))
        value.value.data = std::move(*data);
    else
        value.dataLost = true;
    return value;
}

std::optional<QString> Scanner::className(const ByteView& nk) const {
    // Rounds down to whole UTF-16 units, so 7 bytes become 6. Class names have no compressed form,
    // hence the false given to decodeName. A class name that is no longer dead is left out and the
    // key is still reported.
    const std::size_t length = nk.u16(regf::nk::ClassLength) / 2 * 2;
    const std::uint32_t cell = nk.u32(regf::nk::ClassName);
    if (length == 0 || !insideBins(cell) || !deadCell(cell, length))
        return std::nullopt;
    return decodeName({bins_.slice(cell + regf::cell::SizeField, length), false});
}

std::vector<RecoveredValue> Scanner::claimValues(const KeyCandidate& key) {
    std::vector<RecoveredValue> values;
    if (key.valueCount == 0 || !deadCell(key.valueList, std::size_t(key.valueCount) * 4))
        return values;
    // A list that does not fit in what is left is skipped whole, and its values stay free for a
    // live key or the unassociated list.
    if (key.valueCount > entryBudget_) {
        warnOnce(entriesCut_, QStringLiteral("deleted value lists name more entries than the "
                                             "hive's dead space holds; the rest are left out"));
        return values;
    }
    // Charged by the entries in the list, not by the values found, because the lookups are what
    // costs time.
    entryBudget_ -= key.valueCount;
    const ByteView list = bins_.slice(key.valueList + regf::cell::SizeField, key.valueCount * 4);
    // An entry that names no candidate is passed over in silence. A repeated one finds its value
    // claimed, so a list of A, A, B gives A and B.
    for (std::size_t i = 0; i < key.valueCount; ++i)
        if (ValueCandidate* value = findAt(values_, list.u32(i * 4)); value && !value->claimed) {
            value->claimed = true;
            values.push_back(recoverValue(value->offset));
        }
    return values;
}

// Parent chains, resolved once each: to a live key, to another candidate, or broken.
struct Link {
    // In a finished link exactly one of liveParent and brokenAt is set, passed down from the top
    // of the chain. The parent is set besides, except in the top itself.
    std::optional<std::size_t> parent;
    std::optional<std::uint32_t> liveParent;
    std::optional<std::uint32_t> brokenAt;
    std::size_t depth = 0; // below the live parent or the break
};

// Expects the keys sorted by offset, and returns links with the same indexes. From each key it
// climbs until it meets a live key, a break or a key already done, then settles the climbed keys
// from the top down, so no key is walked twice.
std::vector<Link> linkChains(const std::vector<KeyCandidate>& keys, const LiveCells& live) {
    enum class State : unsigned char { Unknown, Walking, Done };
    std::vector<State> state(keys.size(), State::Unknown);
    std::vector<Link> links(keys.size());
    std::vector<std::size_t> chain;
    const auto indexOf = [&](std::uint32_t offset) -> std::optional<std::size_t> {
        const auto it = std::lower_bound(
            keys.begin(), keys.end(), offset,
            [](const KeyCandidate& key, std::uint32_t at) { return key.offset < at; });
        if (it == keys.end() || it->offset != offset)
            return std::nullopt;
        return std::size_t(it - keys.begin());
    };
    for (std::size_t start = 0; start < keys.size(); ++start) {
        std::size_t at = start;
        while (state[at] == State::Unknown) {
            state[at] = State::Walking;
            chain.push_back(at);
            const std::uint32_t parent = keys[at].parent;
            // Live keys are asked first, so a parent offset that names a live key ends the chain
            // there.
            if (live.parentOf(parent)) {
                links[at].liveParent = parent;
                break;
            }
            const auto next = indexOf(parent);
            // Meeting a key of the current walk closes a loop. With A under B and B under A, the
            // walk from A marks B as broken at A's offset, which leaves B as the top and A below
            // it.
            if (!next || state[*next] == State::Walking) {
                links[at].brokenAt = parent;
                break;
            }
            links[at].parent = next;
            at = *next;
        }
        // Down the chain from where it ended: depths, and the break a partial path shares.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            Link& link = links[*it];
            // The key above is always finished by now: it was either settled just before in this
            // loop or done in an earlier walk.
            if (link.parent) {
                const Link& above = links[*link.parent];
                // A key too deep becomes the top of a new partial tree at depth 0. Were the limit
                // 4, depths 0 to 3 would be kept and the fifth key cut off. Depth is counted from
                // the top of the chain, not from the hive's root.
                if (above.depth + 1 >= MaxKeyDepth) {
                    link.brokenAt = keys[*it].parent;
                    link.parent.reset();
                } else {
                    link.depth = above.depth + 1;
                    link.brokenAt = above.brokenAt;
                    link.liveParent = above.liveParent;
                }
            }
            state[*it] = State::Done;
        }
        chain.clear();
    }
    return links;
}

// Results keep the order of the candidates, so one index serves keys_, the links and the result.
// When two deleted keys name the same value, the one at the lower index gets it.
std::vector<RecoveredKey> Scanner::keys() {
    std::vector<RecoveredKey> keys;
    keys.reserve(keys_.size());
    for (const KeyCandidate& candidate : keys_) {
        const ByteView nk =
            bins_.slice(candidate.offset + regf::cell::SizeField,
                        regf::nk::Name + bins_.u16(candidate.offset + regf::cell::SizeField +
                                                   regf::nk::NameLength));
        RecoveredKey key;
        key.offset = candidate.offset;
        key.name = decodeName({nk.slice(regf::nk::Name, nk.size() - regf::nk::Name),
                               bool(nk.u16(regf::nk::Flags) & regf::nk::CompressedName)});
        key.lastWritten = nk.u64(regf::nk::LastWritten);
        key.className = className(nk);
        key.values = claimValues(candidate);
        keys.push_back(std::move(key));
    }
    const std::vector<Link> links = linkChains(keys_, live_);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i].parent = links[i].parent;
        // Only a top keeps its live parent; the keys below reach it through their parents.
        // brokenAt stays on each key of a partial tree.
        keys[i].liveParent = links[i].parent ? std::nullopt : links[i].liveParent;
        keys[i].brokenAt = links[i].brokenAt;
    }
    return keys;
}

// Has to run after keys(), so that deleted keys have first choice of the values.
std::vector<LiveKeyValues> Scanner::liveKeyValues() {
    std::vector<LiveKeyValues> found;
    for (const LiveCells::LiveKey& live : live_.keys()) {
        try {
            const KeyNode node = readKeyNode(image_, live.node);
            if (node.valueCount == 0)
                continue;
            const ByteView list = image_.cell(node.valueList);
            LiveKeyValues values{live.node, {}};
            // Starts just past the live entries: with a count of 3 in a list cell with room for 6,
            // entries 3, 4 and 5 are looked up.
            for (std::size_t i = node.valueCount; i < list.size() / 4; ++i)
                if (ValueCandidate* value = findAt(values_, list.u32(i * 4));
                    value && !value->claimed) {
                    value->claimed = true;
                    values.values.push_back(recoverValue(value->offset));
                }
            if (!values.values.empty())
                found.push_back(std::move(values));
        } catch (const HiveDamage&) {
        }
    }
    return found;
}

// Must come last, since it reports whatever the two earlier steps left unclaimed.
std::vector<RecoveredValue> Scanner::unassociated() {
    std::vector<RecoveredValue> values;
    for (const ValueCandidate& value : values_)
        if (!value.claimed)
            values.push_back(recoverValue(value.offset));
    return values;
}

// Compares name by name from the root down. When one list begins the other, the shorter comes
// first, which puts a key before those beneath it.
int compareNameLists(const QStringList& a, const QStringList& b) {
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        if (const int order = compareNames(a[i], b[i]); order != 0)
            return order;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

} // namespace

DeletedRecords::DeletedRecords(std::shared_ptr<const HiveImage> image, LiveCells live)
    : image_(std::move(image)), live_(std::move(live)) {}

DeletedRecords DeletedRecords::scan(std::shared_ptr<const HiveImage> image,
                                    const WarningSink& warn) {
    // Each step needs the one before: the live walk is given the allocated cell starts, and the
    // tails are added from the live cells it found.
    DeadSpace dead(*image);
    LiveCells live(*image, &dead.allocatedStarts());
    dead.addTails(live);
    DeletedRecords records(image, std::move(live));
    // The scanner is given the live cells inside `records`, as the local ones have been moved
    // from.
    Scanner scanner(*image, records.live_, dead, warn);
    scanner.findCandidates();
    std::vector<RecoveredKey> found = scanner.keys();
    records.liveKeys_ = scanner.liveKeyValues();
    records.unassociated_ = scanner.unassociated();

    // The live keys' paths, once each, order the trees under them and the live keys' values.
    std::map<std::uint32_t, QStringList> livePaths;
    // Filled before any sorting, so the comparators below find each path they ask for and do not
    // climb to the root at every comparison.
    for (const RecoveredKey& key : found)
        if (key.liveParent && !livePaths.count(*key.liveParent))
            livePaths.emplace(*key.liveParent, records.livePath(*key.liveParent));
    for (const LiveKeyValues& key : records.liveKeys_)
        if (!livePaths.count(key.node))
            livePaths.emplace(key.node, records.livePath(key.node));
    std::sort(records.liveKeys_.begin(), records.liveKeys_.end(),
              [&](const LiveKeyValues& a, const LiveKeyValues& b) {
                  return compareNameLists(livePaths[a.node], livePaths[b.node]) < 0;
              });

    // Pre-order of the trees: children by name under their parent; the tops, full before
    // partial, by the live key above them or the offset where they break.
    std::vector<std::vector<std::size_t>> children(found.size());
    std::vector<std::size_t> tops;
    for (std::size_t i = 0; i < found.size(); ++i)
        (found[i].parent ? children[*found[i].parent] : tops).push_back(i);
    // Deleted copies of one key often share a name, so the offset breaks the tie and keeps the
    // order the same from run to run.
    const auto byName = [&](std::size_t a, std::size_t b) {
        const int order = compareNames(found[a].name, found[b].name);
        return order < 0 || (order == 0 && found[a].offset < found[b].offset);
    };
    for (auto& list : children)
        std::sort(list.begin(), list.end(), byName);
    std::sort(tops.begin(), tops.end(), [&](std::size_t a, std::size_t b) {
        const RecoveredKey& x = found[a];
        const RecoveredKey& y = found[b];
        if (x.brokenAt.has_value() != y.brokenAt.has_value())
            return !x.brokenAt;
        if (x.brokenAt && *x.brokenAt != *y.brokenAt)
            return *x.brokenAt < *y.brokenAt;
        // A top that is not broken has a live parent, which makes both reads valid here.
        if (!x.brokenAt && *x.liveParent != *y.liveParent)
            return compareNameLists(livePaths[*x.liveParent], livePaths[*y.liveParent]) < 0;
        return byName(a, b);
    });
    // Maps an old index to its new place. Both pushes below are reversed so that the first in
    // order is popped first. Each key hangs below some top, so all are placed and the map is a
    // full permutation, which the swaps below depend on.
    std::vector<std::size_t> newIndex(found.size());
    std::size_t placed = 0;
    std::vector<std::size_t> stack(tops.rbegin(), tops.rend());
    while (!stack.empty()) {
        const std::size_t at = stack.back();
        stack.pop_back();
        newIndex[at] = placed++;
        stack.insert(stack.end(), children[at].rbegin(), children[at].rend());
    }
    children = {};
    // Each key moved to its place in the order, in place: the keys take much of the memory.
    for (RecoveredKey& key : found)
        if (key.parent)
            key.parent = newIndex[*key.parent];
    for (std::size_t i = 0; i < found.size(); ++i)
        while (newIndex[i] != i) {
            std::swap(found[i], found[newIndex[i]]);
            std::swap(newIndex[i], newIndex[newIndex[i]]);
        }
    records.keys_ = std::move(found);
    return records;
}

// The key must come from keys(), as its parent index points there. The climb ends because a parent
// always stands at a lower index.
QStringList DeletedRecords::path(const RecoveredKey& key) const {
    QStringList names{key.name};
    const RecoveredKey* at = &key;
    while (at->parent) {
        at = &keys_[*at->parent];
        names.prepend(at->name);
    }
    if (at->liveParent)
        names = livePath(*at->liveParent) + names;
    return names;
}

std::shared_ptr<Key> DeletedRecords::liveRoot() const {
    try {
        return std::make_shared<HiveKey>(image_, image_->rootCell());
    } catch (const HiveDamage&) {
        return nullptr;
    }
}

QStringList DeletedRecords::livePath(std::uint32_t node) const {
    QStringList names;
    // Stops at the root, whose parent is NoOffset, without adding its name; the root itself, or a
    // node that is not live, gives an empty list.
    for (std::optional<std::uint32_t> parent = live_.parentOf(node);
         parent && *parent != regf::cell::NoOffset; parent = live_.parentOf(node)) {
        try {
            names.prepend(decodeName(readKeyNode(*image_, node).name));
        } catch (const HiveDamage&) {
            // An unreadable name still takes its place in the path, so the names around it keep
            // their depth.
            names.prepend(QString());
        }
        node = *parent;
    }
    return names;
}

DeletedRecords findDeletedInFile(const QString& path, const WarningSink& warn, Logs logs) {
    // With the logs applied, it is the recovered bytes that are scanned, so dead space means what
    // is unused after the replay.
    std::shared_ptr<const FileBytes> bytes = mapFile(path);
    if (logs == Logs::Apply)
        bytes = recoverWithLogs(systemFiles(), path, std::move(bytes), warn);
    return DeletedRecords::scan(HiveImage::fromFileBytes(std::move(bytes), path, warn), warn);
}

DeletedRecords findDeletedInBytes(QByteArray bytes, const QString& displayName,
                                  const WarningSink& warn) {
    return DeletedRecords::scan(HiveImage::fromBytes(std::move(bytes), displayName, warn), warn);
}

} // namespace quernix::hive
