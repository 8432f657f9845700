/*
 * Turns the bytes of one Wine registry file into a tree of keys, reading parts of it in parallel.
 * loadWineFile checks the signature line, cuts the rest at lines that open a key, and gives each
 * part a reader that fills a chunk of the tree of its own, so the readers need no locks. A reader
 * splits key lines into names, finds or adds their nodes and records as byte ranges where each
 * key's lines lie; values are only checked and counted. Once the readers are done, the chunks' top
 * keys are merged in file order, and the warnings are told with line numbers counted through the
 * whole file.
 */
#include "registry/wine/wine_scan.h"

#include "registry/model/source_error.h"
#include "registry/model/usable_cpus.h"
#include "registry/names/limits.h"
#include "registry/wine/parallel_parts.h"
#include "registry/wine/wine_syntax.h"

#include <QHash>
#include <bit>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace quernix::wine::detail {
namespace {

constexpr std::string_view Signature = "WINE REGISTRY Version 2";
constexpr std::string_view RelativeTo = ";; All keys relative to ";

[[noreturn]] void fail(const QString& fileName, const QString& reason) {
    throw SourceError(QStringLiteral("%1: %2").arg(fileName, reason));
}

// The length is compared first, so that memcmp reads nothing at or beyond end.
bool startsWith(const char* p, const char* end, std::string_view prefix) {
    return static_cast<std::size_t>(end - p) >= prefix.size() &&
           std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

bool lineIs(const Line& line, std::string_view text) {
    return static_cast<std::size_t>(line.end - line.begin) == text.size() &&
           std::memcmp(line.begin, text.data(), text.size()) == 0;
}

// Kept by the reader and told by loadWineFile after the threads are done, since only then are the
// lines of the parts before it counted. The reason points to a string literal, so it needs no
// owner.
struct Warning {
    std::uint32_t line; // within the part
    const char* reason;
};

using RawName = std::pair<const char*, const char*>;

// The names of a "[key]" line from p on, split where the decoded name has a backslash, after
// those already in names. An empty name is the file's top key. False when there is no closing
// "]", a name is empty or an escape is cut short.
bool splitKeyPath(const char* p, const char* end, std::vector<RawName>& names) {
    // Names taken over from the last key line stand before this index; they were checked when that
    // line was split.
    const std::size_t known = names.size();
    const char* start = p;
    for (;;) {
        p = plainRunEnd(p, end, ']');
        if (p == end)
            return false;
        if (*p == ']')
            break;
        // The name ends where the escape begins, and the next one starts behind it:
        // Software\\Wine] gives Software and Wine.
        const char* before = p;
        const char32_t c = decodeChar(p, end);
        if (c == BadChar)
            return false;
        // The decoded character decides, so a backslash separates names however its escape is
        // spelled.
        if (c == U'\\') {
            names.emplace_back(start, before);
            start = p;
        }
    }
    // Only "[]" gets here without a name. In "[A\\]" the name A is already listed, so the empty
    // name after it is added below and refused.
    if (names.empty() && start == p)
        return true;
    names.emplace_back(start, p);
    for (std::size_t i = known; i < names.size(); ++i)
        if (names[i].first == names[i].second)
            return false;
    return true;
}

// How many bytes two ranges share from their start.
std::size_t commonPrefix(const char* a, const char* aEnd, const char* b, const char* bEnd) {
    const auto n = static_cast<std::size_t>(std::min(aEnd - a, bEnd - b));
    std::size_t i = 0;
    // Compares eight bytes at a time. This needs little-endian order, where the byte at the lowest
    // address holds the lowest bits.
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            std::uint64_t x = 0;
            std::uint64_t y = 0;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            // The lowest set bit of the XOR lies in the first byte that differs: bit 19 gives 19 /
            // 8 = 2, so two more bytes are the same.
            if (x != y)
                return i + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
        }
    }
    // Compares the last bytes, fewer than eight, or the whole range where the loop above is left
    // out.
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// A chunk's key names, each kept once: the indexes of its names in an open-addressing table,
// probed linearly and at most half full, each slot holding the top half of its name's hash to
// pass over most other names unread. Qt's hash seed differs from process to process, so a file
// cannot be written to make the names collide.
class NameTable {
public:
    // The number of slots must stay a power of two, as the probing masks with size - 1; grow()
    // keeps it so by doubling.
    explicit NameTable(std::vector<QString>& names) : names_(names), slots_(4096, Empty) {}

    // Gives the index of name in names_, adding it when it is new. The probing ends because at
    // least half of the slots are empty whenever it starts.
    std::uint32_t intern(QStringView name) {
        const std::size_t hash = qHash(name, QHashSeed::globalSeed());
        const auto tag = static_cast<std::uint32_t>(std::uint64_t(hash) >> 32);
        std::size_t at = hash & (slots_.size() - 1);
        for (; slots_[at] != Empty; at = (at + 1) & (slots_.size() - 1)) {
            const std::uint64_t slot = slots_[at];
            if (std::uint32_t(slot >> 32) == tag && QStringView(names_[slot & IndexMask]) == name)
                return static_cast<std::uint32_t>(slot & IndexMask);
        }
        const auto index = static_cast<std::uint32_t>(names_.size());
        names_.push_back(name.toString());
        slots_[at] = std::uint64_t(tag) << 32 | index;
        // With 4096 slots the 2049th name makes the table grow, as 2049 * 2 = 4098 is more than
        // 4096.
        if (++used_ * 2 > slots_.size())
            grow();
        return index;
    }

private:
    static constexpr std::uint64_t Empty = ~std::uint64_t{0};
    static constexpr std::uint64_t IndexMask = 0xFFFFFFFF;

    // A slot holds only the top half of the hash while its place comes from the low bits, so each
    // name is hashed again. The names differ from one another, so none need comparing.
    void grow() {
        std::vector<std::uint64_t> old(slots_.size() * 2, Empty);
        old.swap(slots_);
        for (const std::uint64_t slot : old) {
            if (slot == Empty)
                continue;
            std::size_t at = qHash(QStringView(names_[slot & IndexMask]), QHashSeed::globalSeed()) &
                             (slots_.size() - 1);
            while (slots_[at] != Empty)
                at = (at + 1) & (slots_.size() - 1);
            slots_[at] = slot;
        }
    }

    // The chunk's own list, which outlives this table; slots refer to it by index, so it may
    // reallocate as it grows.
    std::vector<QString>& names_;
    std::vector<std::uint64_t> slots_;
    std::size_t used_ = 0;
};

// Reads one part of a file (whole sections) into its chunk of the tree.
class ChunkReader {
public:
    // chunk_ refers into the tree's list of chunks, which must have its final size by now. It is
    // also declared before nameTable_, which is built from its names.
    ChunkReader(WineTree& tree, std::uint32_t chunkIndex, const char* begin, const char* end)
        : tree_(tree), chunkIndex_(chunkIndex), chunk_(tree.chunks()[chunkIndex]), builder_(tree),
          base_(tree.bytes().data()), begin_(begin), end_(end), nameTable_(chunk_.names) {}

    void run();

    std::vector<Warning> warnings;
    // Set only when run() reaches the end of the part; the numbers of all later parts build on it.
    std::uint32_t lineCount = 0;
    // Why the whole file must be refused; empty when the part was read to its end.
    QString fatal;

private:
    bool splitKeyLine(const char* name, const char* end);
    const char* beyondLimits() const;
    Ref nodeFor(std::size_t reused);
    Ref addNode(Ref parent);
    bool openSection(Ref node, const char* begin);
    void closeSection(const char* end);
    void warn(std::uint32_t line, const char* reason) { warnings.push_back({line, reason}); }

    WineTree& tree_;
    std::uint32_t chunkIndex_;
    Chunk& chunk_;
    TreeBuilder builder_;
    const char* base_;
    const char* begin_;
    const char* end_;

    NameTable nameTable_;
    // The name nodeFor decoded last, which addNode then stores; its memory is used again for the
    // next name.
    std::u16string decoded_;
    std::vector<RawName> names_;
    std::size_t reused_ = 0;
    // The last key line's name and its parts, whose keys the next line often shares.
    const char* previousLine_ = nullptr;
    // Runs parallel to previousNodes_: the node at an index is the key that the names up to that
    // index lead to.
    std::vector<RawName> previousNames_;
    std::vector<Ref> previousNodes_;
    // Whether the last section still waits for its end.
    bool open_ = false;
};

// Reads the part line by line. `current` is the key that value and "#" lines belong to, or NoRef
// before the first key and below a skipped one.
void ChunkReader::run() {
    const auto estimate = static_cast<std::size_t>(end_ - begin_) / 128;
    chunk_.nodes.reserve(estimate);
    chunk_.sections.reserve(estimate);
    // Node 0 is the part's top key: nodeFor starts from it, and loadWineFile merges it into the
    // tree's root.
    chunk_.nodes.emplace_back();
    chunk_.names.emplace_back();

    LineCursor lines(begin_, end_);
    ParsedValue parsed;
    parsed.keep = false;
    Line line{};
    Ref current = NoRef;
    // Tells values below a skipped key, which its one warning already covers, from values that
    // stand before any key.
    bool skippingKey = false;
    // Only the first part can begin with header lines; the others start at a key line.
    bool beforeKeys = chunkIndex_ == 0;
    while (lines.next(line)) {
        const char* p = skipSpace(line.begin, line.end);
        if (p == line.end)
            continue;
        // Taken before parseValue gets the cursor, which it may move on, so that a warning names
        // the line where the value starts.
        const std::uint32_t number = lines.count();
        switch (*p) {
        case '[':
            closeSection(line.begin);
            beforeKeys = false;
            // A refused line does not reach nodeFor, so the next key line is still compared with
            // the last accepted one.
            if (!splitKeyLine(p + 1, line.end)) {
                warn(number, "malformed key name; the key and its values are skipped");
                current = NoRef;
                skippingKey = true;
            } else if (const char* beyond = beyondLimits()) {
                warn(number, beyond);
                current = NoRef;
                skippingKey = true;
            } else {
                // The section begins behind the key line. A failure here has set `fatal`, and the
                // part is given up.
                current = nodeFor(reused_);
                if (current == NoRef || !openSection(current, lines.position()))
                    return;
                skippingKey = false;
            }
            break;
        case '@':
        case '"':
            if (current != NoRef) {
                if (parseValue(Line{p, line.end}, lines, parsed))
                    ++chunk_.sections.back().values;
                else
                    warn(number, "malformed value, skipped");
            } else {
                // The result does not matter here; the call takes the cursor past the lines the
                // value continues on, which would otherwise be read as lines of their own.
                parseValue(Line{p, line.end}, lines, parsed);
                if (!skippingKey)
                    warn(number, "value outside any key, skipped");
            }
            break;
        case '#':
            // The flag is set on the key's node, not its section, so it holds for the key wherever
            // else the part opens it again.
            if (current != NoRef) {
                if (startsWith(p, line.end, "#link"))
                    tree_.node(current).flags |= nodeflag::Link;
            } else if (beforeKeys && startsWith(p, line.end, "#arch=")) {
                const Line arch{p + 6, line.end};
                if (!lineIs(arch, "win32") && !lineIs(arch, "win64")) {
                    fatal = QStringLiteral("line %1: unknown architecture").arg(number + 1);
                    return;
                }
            }
            break;
        case ';':
            break;
        default:
            warn(number, "unrecognised line, skipped");
            break;
        }
    }
    closeSection(end_);
    lineCount = lines.count();
}

// Splits a key line's name (from after its "[") into names_ as splitKeyPath does, but takes over
// the leading names it shares byte for byte with the last key line, each followed here by a
// plain "\\" or the closing "]" (so it decodes and splits the same); reused_ says how many.
bool ChunkReader::splitKeyLine(const char* name, const char* end) {
    names_.clear();
    reused_ = 0;
    if (!previousLine_ || previousNames_.empty())
        return splitKeyPath(name, end, names_);
    // The last name ends at the closing "]", so one byte more is still within that line.
    const char* previousEnd = previousNames_.back().second + 1;
    // After Software\\Wine] the line Software\\Wine\\Debug] shares 14 bytes. Software ends at 8
    // and Wine at 14, both followed by "\\", so two names are reused and only Debug] is split.
    const std::size_t common = commonPrefix(name, end, previousLine_, previousEnd);
    const char* rest = name;
    for (const RawName& previous : previousNames_) {
        const auto from = static_cast<std::size_t>(previous.first - previousLine_);
        const auto to = static_cast<std::size_t>(previous.second - previousLine_);
        if (to > common)
            break;
        const char* after = name + to;
        const bool closes = after < end && *after == ']';
        const bool separates = end - after >= 2 && after[0] == '\\' && after[1] == '\\';
        // The shared bytes may end inside a longer name: in Software\\Wined] a "d" follows Wine,
        // so that name is split afresh.
        if (!closes && !separates)
            break;
        names_.emplace_back(name + from, after);
        ++reused_;
        if (closes)
            return true;
        rest = after + 2;
    }
    return splitKeyPath(rest, end, names_);
}

// Why the key line just split names a key no registry can hold, or nullptr. Deeper keys and
// longer names also cost memory out of all proportion to what a real registry holds.
const char* ChunkReader::beyondLimits() const {
    static_assert(MaxKeyDepth == 512 && WineKeyNameLength == 256, "the messages give the limits");
    if (names_.size() > MaxKeyDepth)
        return "key deeper than the 512 levels a registry allows; the key and its values are "
               "skipped";
    // The reused names passed this check with the line they come from.
    for (std::size_t i = reused_; i < names_.size(); ++i)
        if (!decodesWithin(names_[i].first, names_[i].second, WineKeyNameLength))
            return "key name longer than the 256 characters Wine allows; the key and its values "
                   "are skipped";
    return nullptr;
}

// Finds or adds the node for each name after the reused ones, starting from the node of the last
// reused name, or from the part's top key when there is none. Without names it returns that top
// key.
Ref ChunkReader::nodeFor(std::size_t reused) {
    const std::vector<RawName>& names = names_;
    // Drops the nodes of names this line does not share; those of its other names are added below.
    previousNodes_.resize(reused);
    Ref parent = reused == 0 ? makeRef(chunkIndex_, 0) : previousNodes_[reused - 1];
    for (std::size_t i = reused; i < names.size(); ++i) {
        decoded_.clear();
        decodeAll(names[i].first, names[i].second, decoded_);
        // A path met earlier in the part leads to the same node, so a key opened twice gets a
        // second section, not a twin.
        Ref child = builder_.find(
            parent, QStringView(decoded_.data(), static_cast<qsizetype>(decoded_.size())));
        if (child == NoRef) {
            child = addNode(parent);
            if (child == NoRef)
                return NoRef;
        }
        previousNodes_.push_back(child);
        parent = child;
    }
    // Names and nodes must change together, or the next line would reuse nodes under wrong names.
    // After the top key there is nothing to reuse.
    previousNames_ = names;
    previousLine_ = names.empty() ? nullptr : names.front().first;
    return parent;
}

// Adds a key below parent, named by what decoded_ holds. The limit is checked before an index is
// made into a Ref.
Ref ChunkReader::addNode(Ref parent) {
    if (chunk_.nodes.size() >= MaxPerChunk) {
        fatal = QStringLiteral("too many keys");
        return NoRef;
    }
    Node node;
    node.name = nameTable_.intern(QStringView(decoded_.data(), qsizetype(decoded_.size())));
    chunk_.nodes.push_back(node);
    const Ref child = makeRef(chunkIndex_, static_cast<std::uint32_t>(chunk_.nodes.size() - 1));
    builder_.append(parent, child);
    return child;
}

// Adds an empty section at `begin`, whose end closeSection fills in, and hangs it behind the key's
// earlier ones, so that they stay in file order. Those all lie in this chunk, as parts are merged
// only later.
bool ChunkReader::openSection(Ref node, const char* begin) {
    if (chunk_.sections.size() >= MaxPerChunk) {
        fatal = QStringLiteral("too many keys");
        return false;
    }
    const auto offset = static_cast<std::uint64_t>(begin - base_);
    chunk_.sections.push_back(Section{offset, offset, NoRef});
    const Ref section =
        makeRef(chunkIndex_, static_cast<std::uint32_t>(chunk_.sections.size() - 1));
    Node& key = tree_.node(node);
    if (key.lastSection == NoRef)
        key.firstSection = section;
    else
        chunk_.sections[indexOf(key.lastSection)].next = section;
    key.lastSection = section;
    open_ = true;
    return true;
}

// Does nothing when no section is open, as at the first key line or after a skipped key.
void ChunkReader::closeSection(const char* end) {
    if (!open_)
        return;
    chunk_.sections.back().end = static_cast<std::uint64_t>(end - base_);
    open_ = false;
}

// Where a part may start: a line that opens a key, after a line that does not continue.
const char* nextSplit(const char* from, const char* begin, const char* end) {
    for (const char* p = from; p < end;) {
        const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!found)
            return nullptr;
        const char* lineStart = static_cast<const char*>(found) + 1;
        // An indented "[" is passed over as a place to split, though run() reads such a line as a
        // key too.
        if (lineStart < end && *lineStart == '[') {
            const char* previousStart = static_cast<const char*>(found);
            while (previousStart > begin && previousStart[-1] != '\n')
                --previousStart;
            // After a line that continues, a "[" belongs to the value; a part starting there would
            // take it for a key.
            if (!continues(Line{previousStart, static_cast<const char*>(found)}))
                return lineStart;
        }
        p = lineStart;
    }
    return nullptr;
}

// The line must start with the prefix. A path written as \\User\\.Default decodes to
// \User\.Default and gives User and .Default; the empty part before the first backslash is
// dropped.
QStringList relativeTo(const Line& line) {
    std::u16string decoded;
    decodeAll(line.begin + RelativeTo.size(), line.end, decoded);
    return QString::fromStdU16String(decoded).split(u'\\', Qt::SkipEmptyParts);
}

} // namespace

LoadedFile loadWineFile(std::shared_ptr<const FileBytes> bytes, const QString& fileName,
                        const WarningSink& warn, unsigned threads, std::size_t minPartBytes) {
    const char* begin = bytes->data();
    const char* end = begin + bytes->size();
    LineCursor head(begin, end);
    Line first{};
    if (!head.next(first) || !lineIs(first, Signature))
        fail(fileName,
             QStringLiteral("not a Wine registry file (it does not start with \"%1\")")
                 .arg(QLatin1String(Signature.data(), static_cast<qsizetype>(Signature.size()))));
    // The body includes the second line, which is read again below as a comment but must be
    // counted for the line numbers.
    const char* body = head.position();

    LoadedFile loaded;
    Line second{};
    if (head.next(second) && startsWith(second.begin, second.end, RelativeTo))
        loaded.relativeTo = relativeTo(second);

    if (threads == 0)
        threads = usableCpus();
    const std::vector<const char*> starts =
        partStarts(body, end, std::min<std::size_t>(threads, MaxChunks), minPartBytes,
                   [&](const char* target) { return nextSplit(target, body, end); });

    // Only the shared pointer moves, not the bytes, so the places in `starts` stay valid.
    auto tree = std::make_shared<WineTree>(fileName, std::move(bytes), warn);
    // Must come before the readers are made, as each keeps a reference to its chunk.
    tree->chunks().resize(starts.size());
    std::vector<ChunkReader> readers;
    readers.reserve(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k)
        readers.emplace_back(*tree, static_cast<std::uint32_t>(k), starts[k],
                             k + 1 < starts.size() ? starts[k + 1] : end);
    inParallel(readers.size(), [&](std::size_t k) { readers[k].run(); });
    // Checked in file order, so the same part's reason is given whichever thread ended first.
    for (const ChunkReader& reader : readers)
        if (!reader.fatal.isEmpty())
            fail(fileName, reader.fatal);

    // Starts only when no reader runs any more, and goes through the parts in file order, on this
    // thread alone, since it joins keys of different chunks.
    TreeBuilder builder(*tree);
    for (std::size_t k = 1; k < readers.size(); ++k)
        builder.merge(tree->root(), makeRef(static_cast<std::uint32_t>(k), 0));
    inParallel(readers.size(), [&](std::size_t k) { tree->finish(static_cast<std::uint32_t>(k)); });

    WarningCap warnings(warn, fileName, QStringLiteral("malformed lines"));
    std::uint32_t lineBase = 1;
    for (const ChunkReader& reader : readers) {
        for (const Warning& w : reader.warnings)
            warnings.report(
                [&] { return lineWarning(fileName, lineBase + w.line, QLatin1String(w.reason)); });
        lineBase += reader.lineCount;
    }
    warnings.reportUnreported();
    loaded.tree = std::move(tree);
    return loaded;
}

} // namespace quernix::wine::detail
