#pragma once

#include "app/commands/timeline_output.h"
#include "registry/names/root_keys.h"
#include "registry/records/record_writer.h"
#include "registry/records/stored_keys.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quernix {

// The keys of a timeline, gathered from walks and given back oldest first. Each key's name is
// held once, beside its parent's place, and a path is rebuilt only as it is written: memory grows
// with the names of the trees walked, not with their full paths.
class TimelineKeys {
public:
    // Each key a walk meets, in the walk's order, whether it has a time or not: the keys below it
    // are named through it.
    void meet(const records::StoredKey& stored);
    // The key met last, written at `filetime`. Keys of one file that hold no more facts than the
    // file's name share one record of them.
    void add(std::uint64_t filetime, Root root, records::StoredFacts facts);
    // A deleted key, named by its whole path, found where `place` says.
    void addDeleted(std::uint64_t filetime, Root root, QStringView path, records::StoredFacts facts,
                    DeletedPlace place);

    // Oldest first; ties in the window's order: by root, then as met.
    void sort();
    void forEach(const std::function<void(const TimelineEntry&)>& visit);

private:
    static constexpr std::uint32_t NoParent = 0xFFFFFFFF;
    static constexpr std::uint32_t Live = 0xFFFFFFFF;
    struct Node {
        std::uint64_t nameStart;
        std::uint32_t nameSize;
        std::uint32_t parent;
    };
    struct Timed {
        std::uint64_t filetime;
        std::uint32_t node;
        std::uint32_t facts;
        Root root;
        std::uint32_t deleted; // its place in deleted_, or Live
    };
    void rebuildPath(std::uint32_t node);

    std::vector<Node> nodes_;
    std::u16string names_;
    std::vector<std::uint32_t> way_; // the nodes down to the key met last
    std::vector<std::uint32_t> ancestors_;
    std::vector<Timed> timed_;
    std::vector<records::StoredFacts> facts_;
    std::vector<DeletedPlace> deleted_;
    std::u16string path_; // kept from key to key: QString::clear() would free it
};

} // namespace quernix
