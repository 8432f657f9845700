/*
 * Links a file's keys into a tree and reads their values, times and class names from the file's
 * bytes when asked. A node holds no values, only a chain of sections, each a byte range that is
 * parsed anew on every read. While the tree is built, TreeBuilder's find, append and merge work on
 * linked lists of children; finish then copies these lists into the sorted arrays that findChild
 * searches, so it has to come after the last append or merge. A Ref names a chunk and a place in
 * it, so lists and chains may cross chunks.
 */
#include "registry/wine/wine_tree.h"

#include "registry/model/name_search.h"
#include "registry/names/names.h"
#include "registry/wine/wine_syntax.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quernix::wine::detail {
namespace {

// Borrows the text's buffer, so the view is good only until the text changes or goes.
QStringView viewOf(const std::u16string& text) {
    return QStringView(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// A key's values as its lines give them, in buffers kept from key to key: a later value
// replaces an earlier one of the same name in its place. A key with many values gets an index
// so that a hostile file cannot make this quadratic.
class ParsedValues {
public:
    // The buffers to parse the next value into.
    ParsedValue& next() {
        // The slot at count_ is scratch until add() takes it in. A value that failed to parse is
        // not added, and the next call hands out the same slot again.
        if (count_ == slots_.size())
            slots_.emplace_back();
        return slots_[count_];
    }
    // Adds the value just parsed into next().
    void add() {
        ParsedValue& added = slots_[count_];
        if (count_ < IndexFrom) {
            for (std::size_t i = 0; i < count_; ++i) {
                if (sameName(viewOf(slots_[i].name), viewOf(added.name))) {
                    // The new value takes the old one's place, and the old one's buffers become
                    // the scratch slot.
                    std::swap(slots_[i], added);
                    return;
                }
            }
            // The 32nd distinct name builds the index over all the slots so far; from then on
            // add() takes the path below. Values keep their positions, so the stored numbers stay
            // right.
            if (++count_ == IndexFrom)
                for (std::size_t i = 0; i < count_; ++i)
                    index_.emplace(foldedName(viewOf(slots_[i].name)), i);
            return;
        }
        // Offers the scratch slot's position. If the name is already there, emplace changes
        // nothing and returns the earlier position, where the new value is swapped in.
        const auto [it, fresh] = index_.emplace(foldedName(viewOf(added.name)), count_);
        if (fresh)
            ++count_;
        else
            std::swap(slots_[it->second], added);
    }
    std::size_t size() const { return count_; }
    const ParsedValue& operator[](std::size_t i) const { return slots_[i]; }
    // Empties the list, keeping the buffers of a few values for the next key.
    void clear() {
        count_ = 0;
        index_.clear();
        // Frees the slots past the first 32, so one key with very many values does not hold its
        // memory for the life of the thread.
        if (slots_.size() > IndexFrom)
            slots_.resize(IndexFrom);
    }

private:
    static constexpr std::size_t IndexFrom = 32;
    std::vector<ParsedValue> slots_;
    std::size_t count_ = 0;
    std::unordered_map<QString, std::size_t> index_;
};

namespace {

// The calling thread's ParsedValues, or one of its own for a call made while they are in use.
template <class Use> void withParsedValues(Use use) {
    thread_local ParsedValues shared;
    thread_local bool busy = false;
    // A visitor called from visitValues may read another key on the same thread; sharing the
    // buffers would overwrite the values the outer loop is still going through.
    if (busy) {
        ParsedValues own;
        use(own);
        return;
    }
    busy = true;
    try {
        use(shared);
    } catch (...) {
        // Without this, busy would stay set after an exception and every later call on the thread
        // would build its own buffers.
        shared.clear();
        busy = false;
        throw;
    }
    shared.clear();
    busy = false;
}

} // namespace

// changed_ is built from the member fileName_, as the parameter has been moved from by then;
// fileName_ therefore has to be declared before changed_.
WineTree::WineTree(QString fileName, std::shared_ptr<const FileBytes> bytes,
                   const WarningSink& warn)
    : fileName_(std::move(fileName)), bytes_(std::move(bytes)), changed_(fileName_, warn) {}

std::optional<std::size_t> WineTree::findChild(Ref ref, QStringView name) {
    const Node& parent = node(ref);
    // The array is in the parent's own chunk, even where the children it names are in others. Its
    // start and count are set by finish.
    const Ref* first = chunks_[chunkOf(ref)].children.data() + parent.childStart;
    const Ref* last = first + parent.childCount;
    return findName(static_cast<std::size_t>(last - first), name,
                    [&](std::size_t i) { return this->name(first[i]); });
}

bool WineTree::parseValues(Ref ref, ParsedValues& values) {
    // Sections are read in chain order, so where a key was given more than once, a value in a
    // later section replaces one of the same name in an earlier section.
    for (Ref s = node(ref).firstSection; s != NoRef;) {
        const Section& section = chunks_[chunkOf(s)].sections[indexOf(s)];
        LineCursor lines(bytes_->data() + section.begin, bytes_->data() + section.end);
        Line line{};
        std::uint32_t read = 0;
        while (lines.next(line)) {
            const char* p = skipSpace(line.begin, line.end);
            if (p == line.end || (*p != '@' && *p != '"'))
                continue;
            // parseValue wants the line from its first character that is not space. When it fails
            // it has already read past the value's continuation lines, so the loop goes on at the
            // next line.
            if (!parseValue(Line{p, line.end}, lines, values.next()))
                continue;
            // Counts lines, not names: the same name given twice adds two here but one to
            // values.size().
            ++read;
            values.add();
        }
        // The section's recorded count no longer fits its bytes, which is taken as the file having
        // changed. `values` may be partly filled by now, so callers drop it all on false.
        if (read != section.values) {
            changed_.warnOnce();
            return false;
        }
        s = section.next;
    }
    return true;
}

std::vector<Value> WineTree::readValues(Ref ref) {
    std::vector<Value> read;
    withParsedValues([&](ParsedValues& values) {
        if (!parseValues(ref, values))
            return;
        read.reserve(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const ParsedValue& value = values[i];
            // Copies the name and data, since the buffers they come from are cleared when
            // withParsedValues returns.
            read.push_back({QString::fromUtf16(value.name.data(), qsizetype(value.name.size())),
                            value.type,
                            QByteArray(value.data.data(), qsizetype(value.data.size()))});
        }
    });
    return read;
}

// Looks at the raw bytes without parsing. False rules the text out for the key's names and text
// data; true only means that the values have to be read to tell.
bool WineTree::mayHold(Ref ref, const AsciiFinder& sought) const {
    const Chunk& chunk = chunks_[chunkOf(ref)];
    for (Ref s = chunk.nodes[indexOf(ref)].firstSection; s != NoRef;) {
        const Section& section = chunks_[chunkOf(s)].sections[indexOf(s)];
        if (mayHoldText(bytes_->data() + section.begin, bytes_->data() + section.end, sought))
            return true;
        s = section.next;
    }
    return false;
}

void WineTree::visitValues(Ref ref, const std::function<void(const Value&)>& visit) {
    withParsedValues([&](ParsedValues& values) {
        if (!parseValues(ref, values))
            return;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const ParsedValue& value = values[i];
            // Nothing is copied: the name and data point into the parse buffers and hold only
            // during the call. A visitor that keeps them has to make deep copies.
            visit({QString::fromRawData(reinterpret_cast<const QChar*>(value.name.data()),
                                        qsizetype(value.name.size())),
                   value.type,
                   QByteArray::fromRawData(value.data.data(), qsizetype(value.data.size()))});
        }
    });
}

namespace {

// The hexadecimal number that fills the text, of at most 16 digits.
std::optional<std::uint64_t> hexNumber(const char* p, const char* end) {
    // Sixteen digits of four bits fill the 64 bits exactly, so the shift below loses nothing.
    if (p == end || end - p > 16)
        return std::nullopt;
    std::uint64_t number = 0;
    for (; p < end; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return std::nullopt;
        // "1f" gives 1, then 0x10 | 0xF = 31.
        number = number << 4 | std::uint64_t(digit);
    }
    return number;
}

bool lineStarts(const char* p, const char* end, std::string_view prefix) {
    return std::size_t(end - p) >= prefix.size() &&
           std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

} // namespace

// Reads the "#" lines that parseValues passes over. Where a fact is given more than once, the last
// well-formed one wins.
WineTree::KeyFacts WineTree::readFacts(Ref ref) {
    constexpr std::string_view Time = "#time=";
    constexpr std::string_view Class = "#class=\"";
    KeyFacts facts;
    for (Ref s = node(ref).firstSection; s != NoRef;) {
        const Section& section = chunks_[chunkOf(s)].sections[indexOf(s)];
        LineCursor lines(bytes_->data() + section.begin, bytes_->data() + section.end);
        Line line{};
        while (lines.next(line)) {
            const char* p = skipSpace(line.begin, line.end);
            if (p == line.end || *p != '#')
                continue;
            // hexNumber wants digits right up to the end, so trailing space has to go first.
            const char* end = line.end;
            while (end > p && isSpace(end[-1]))
                --end;
            if (lineStarts(p, end, Time)) {
                if (const auto time = hexNumber(p + Time.size(), end))
                    facts.lastWritten = time;
            } else if (lineStarts(p, end, Class)) {
                std::u16string text;
                // Text after the closing quote is ignored; a class name without one is dropped,
                // and an earlier one stays.
                if (unescape(p + Class.size(), end, '"', &text))
                    facts.className = QString::fromUtf16(text.data(), qsizetype(text.size()));
            }
        }
        s = section.next;
    }
    return facts;
}

// Compares the sections' bytes, not their meaning. True means the same text in the same sections;
// false may still come from equal values that are spaced, ordered or divided into sections
// differently.
bool WineTree::sameSections(Ref ref, const WineTree& other, Ref otherRef) const {
    const auto nodeOf = [](const WineTree& tree, Ref r) -> const Node& {
        return tree.chunks_[chunkOf(r)].nodes[indexOf(r)];
    };
    const auto sectionOf = [](const WineTree& tree, Ref r) -> const Section& {
        return tree.chunks_[chunkOf(r)].sections[indexOf(r)];
    };
    Ref a = nodeOf(*this, ref).firstSection;
    Ref b = nodeOf(other, otherRef).firstSection;
    for (; a != NoRef && b != NoRef; a = sectionOf(*this, a).next, b = sectionOf(other, b).next) {
        const Section& x = sectionOf(*this, a);
        const Section& y = sectionOf(other, b);
        // The lengths have to agree first, or memcmp could read past the shorter section.
        if (x.end - x.begin != y.end - y.begin ||
            std::memcmp(bytes_->data() + x.begin, other.bytes_->data() + y.begin,
                        x.end - x.begin) != 0)
            return false;
    }
    // Both chains must end together; a section left over on one side is a difference.
    return a == NoRef && b == NoRef;
}

// Lays the children of each node in this chunk one after another in a single array. A child linked
// later would be missing from it.
void WineTree::finish(std::uint32_t index) {
    Chunk& chunk = chunks_[index];
    // Only a first guess at the size: after a merge the children may come from other chunks.
    chunk.children.reserve(chunk.nodes.size());
    for (Node& parent : chunk.nodes) {
        parent.childStart = static_cast<std::uint32_t>(chunk.children.size());
        for (Ref c = parent.firstChild; c != NoRef; c = node(c).nextSibling)
            chunk.children.push_back(c);
        parent.childCount = static_cast<std::uint32_t>(chunk.children.size() - parent.childStart);
        // This parent's children were pushed last, so the range from childStart to the end is
        // theirs alone. Lists that were appended in order skip the sort.
        if (parent.flags & nodeflag::Unsorted)
            std::sort(chunk.children.begin() + parent.childStart, chunk.children.end(),
                      [&](Ref a, Ref b) { return compareNames(name(a), name(b)) < 0; });
    }
}

// Mixes the parent in, so that a name repeated under many parents does not land on one hash.
std::size_t TreeBuilder::IndexHash::operator()(const IndexKey& key) const {
    return std::hash<QString>()(key.folded) ^ (std::size_t{key.parent} * 0x9E3779B97F4A7C15u);
}

// Indexes a parent once; append keeps the index up to date from then on.
void TreeBuilder::indexChildren(Ref parent) {
    if (!indexed_.insert(parent).second)
        return;
    for (Ref c = tree_.node(parent).firstChild; c != NoRef; c = tree_.node(c).nextSibling)
        index_.emplace(IndexKey{parent, foldedName(tree_.name(c))}, c);
}

Ref TreeBuilder::find(Ref parent, QStringView name) {
    const Node& node = tree_.node(parent);
    if (node.lastChild == NoRef)
        return NoRef;
    // While the list is in order its last child is the greatest, so one comparison settles names
    // that arrive sorted: after a and c, a search for d finds c lower and stops. A search for b
    // has to go on to the index.
    if (!(node.flags & nodeflag::Unsorted)) {
        const int order = compareFolded(tree_.name(node.lastChild), name);
        if (order == 0)
            return node.lastChild;
        if (order < 0)
            return NoRef;
    }
    indexChildren(parent);
    const auto it = index_.find(IndexKey{parent, foldedName(name)});
    return it == index_.end() ? NoRef : it->second;
}

void TreeBuilder::append(Ref parent, Ref child) {
    Node& node = tree_.node(parent);
    // A child moved by merge still points to its old sibling, which would pull the rest of that
    // list in.
    tree_.node(child).nextSibling = NoRef;
    if (node.lastChild == NoRef) {
        node.firstChild = child;
    } else {
        // Comparing with the last child alone is enough to keep the flag right. Equal names are
        // not caught here, so a caller that must not add a duplicate calls find first, as merge
        // does.
        if (compareNames(tree_.name(node.lastChild), tree_.name(child)) > 0)
            node.flags |= nodeflag::Unsorted;
        tree_.node(node.lastChild).nextSibling = child;
    }
    node.lastChild = child;
    // Once a parent is indexed, a child left out here could be missed by find.
    if (indexed_.count(parent))
        index_.emplace(IndexKey{parent, foldedName(tree_.name(child))}, child);
}

// Moves what `from` holds into `into`. Pairs wait in a list instead of being recursed into, so
// deeply nested keys cannot use up the stack. If both sides have a key a, with b under one and c
// under the other, the two a's become a new pair, and c is then appended beside b.
void TreeBuilder::merge(Ref into, Ref from) {
    std::vector<std::pair<Ref, Ref>> pending{{into, from}};
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        Node& target = tree_.node(a);
        Node& source = tree_.node(b);
        target.flags |= source.flags & nodeflag::Link;
        // The source's sections go after the target's, so its values win over the target's when
        // they are read.
        if (source.firstSection != NoRef) {
            if (target.lastSection == NoRef)
                target.firstSection = source.firstSection;
            else
                tree_.chunks()[chunkOf(target.lastSection)]
                    .sections[indexOf(target.lastSection)]
                    .next = source.firstSection;
            target.lastSection = source.lastSection;
        }
        Ref c = source.firstChild;
        // Empties the source's list first, as its children are about to be linked elsewhere.
        source.firstChild = source.lastChild = NoRef;
        while (c != NoRef) {
            // Has to be read before append, which resets the child's nextSibling.
            const Ref next = tree_.node(c).nextSibling;
            const Ref existing = find(a, tree_.name(c));
            if (existing != NoRef)
                pending.emplace_back(existing, c);
            else
                append(a, c);
            c = next;
        }
    }
}

} // namespace quernix::wine::detail
