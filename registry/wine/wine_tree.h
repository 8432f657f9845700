#pragma once

#include "registry/model/changed_file.h"
#include "registry/model/file_bytes.h"
#include "registry/model/key.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quernix::wine::detail {

// A node or section is named by a reference: the part of the file it was read in (its chunk)
// in the top bits and its index there below, so chunks read in parallel need no renumbering.
using Ref = std::uint32_t;
constexpr Ref NoRef = 0xFFFFFFFF;
constexpr int ChunkBits = 5;
constexpr std::size_t MaxChunks = std::size_t{1} << ChunkBits;
constexpr std::uint32_t IndexBits = 32 - ChunkBits;
constexpr std::uint32_t MaxPerChunk = (std::uint32_t{1} << IndexBits) - 1;

inline std::uint32_t chunkOf(Ref ref) {
    return ref >> IndexBits;
}
inline std::uint32_t indexOf(Ref ref) {
    return ref & MaxPerChunk;
}
inline Ref makeRef(std::uint32_t chunk, std::uint32_t index) {
    return (chunk << IndexBits) | index;
}

class ParsedValues;

namespace nodeflag {
constexpr std::uint32_t Link = 1;     // the file marks the key #link
constexpr std::uint32_t Unsorted = 2; // children arrived out of name order
} // namespace nodeflag

struct Node {
    std::uint32_t name = 0; // in its chunk's names
    std::uint32_t flags = 0;
    // While building: the children as a list. Once finished: childStart/childCount in its
    // chunk's children.
    Ref firstChild = NoRef;
    Ref lastChild = NoRef;
    Ref nextSibling = NoRef;
    std::uint32_t childStart = 0;
    std::uint32_t childCount = 0;
    // The file's sections for this key (a key may be named more than once), as a list.
    Ref firstSection = NoRef;
    Ref lastSection = NoRef;
};

// The lines below one "[key]" line, up to the next one.
struct Section {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    Ref next = NoRef;
    // Its lines that read as values when the file was opened: the same lines read otherwise
    // later only when the file changed under the mapping.
    std::uint32_t values = 0;
};

struct Chunk {
    std::vector<Node> nodes;
    std::vector<QString> names;
    std::vector<Section> sections;
    std::vector<Ref> children; // of this chunk's nodes, once finished
};

// The keys of one Wine registry file. The key tree is built as the file is read; values stay
// in the file's bytes and are parsed when a key's values are first asked for.
class WineTree {
public:
    // warn is told once when the file turns out to have changed on disk.
    WineTree(QString fileName, std::shared_ptr<const FileBytes> bytes, const WarningSink& warn);

    const QString& fileName() const { return fileName_; }
    Ref root() const { return makeRef(0, 0); }

    Node& node(Ref ref) { return chunks_[chunkOf(ref)].nodes[indexOf(ref)]; }
    const QString& name(Ref ref) const {
        return chunks_[chunkOf(ref)].names[chunks_[chunkOf(ref)].nodes[indexOf(ref)].name];
    }
    bool isLink(Ref ref) { return node(ref).flags & nodeflag::Link; }

    std::size_t childCount(Ref ref) { return node(ref).childCount; }
    Ref child(Ref ref, std::size_t index) {
        return chunks_[chunkOf(ref)].children[node(ref).childStart + index];
    }
    std::optional<std::size_t> findChild(Ref ref, QStringView name);

    // The key's values in file order, a later value replacing an earlier one of the same name;
    // none when its lines no longer read as they did when the file was opened.
    std::vector<Value> readValues(Ref ref);
    // Calls visit with each of the values readValues gives, in order, each referring to buffers
    // of the calling thread that hold only during the call.
    void visitValues(Ref ref, const std::function<void(const Value&)>& visit);
    // False when the names and the text data of the key's values cannot hold `sought`, told
    // from the bytes of its lines (see mayHoldText).
    bool mayHold(Ref ref, const AsciiFinder& sought) const;
    // What the key's lines say of it besides its values: the time of its last #time= line (a
    // FILETIME in hexadecimal) and the text of its last #class= line. Keys the file only implies
    // have neither.
    struct KeyFacts {
        std::optional<std::uint64_t> lastWritten;
        std::optional<QString> className;
    };
    KeyFacts readFacts(Ref ref);
    // Whether the key's sections hold the same bytes as those of `otherRef` in `other`, so that
    // their values read the same.
    bool sameSections(Ref ref, const WineTree& other, Ref otherRef) const;

    // Building, used by the loader.
    std::vector<Chunk>& chunks() { return chunks_; }
    const FileBytes& bytes() const { return *bytes_; }
    // Lays out the children of one chunk's nodes in name order; chunks may be finished in parallel.
    void finish(std::uint32_t chunk);

private:
    // Parses the key's value lines; false when they no longer read as they did when the file
    // was opened.
    bool parseValues(Ref ref, ParsedValues& values);

    QString fileName_;
    std::shared_ptr<const FileBytes> bytes_;
    std::vector<Chunk> chunks_;
    ChangedFileNotice changed_;
};

// Finds and adds children while a tree is built. Children kept in name order are looked up
// at the end of their list; a node whose children came out of order gets a hash index.
class TreeBuilder {
public:
    explicit TreeBuilder(WineTree& tree) : tree_(tree) {}

    // The child of parent named name, or NoRef.
    Ref find(Ref parent, QStringView name);
    void append(Ref parent, Ref child);

    // Merges the tree rooted at from into the one rooted at into: children, sections, flags.
    void merge(Ref into, Ref from);

private:
    struct IndexKey {
        Ref parent;
        QString folded;
        bool operator==(const IndexKey&) const = default;
    };
    struct IndexHash {
        std::size_t operator()(const IndexKey& key) const;
    };
    void indexChildren(Ref parent);

    WineTree& tree_;
    std::unordered_set<Ref> indexed_;
    std::unordered_map<IndexKey, Ref, IndexHash> index_;
};

} // namespace quernix::wine::detail
