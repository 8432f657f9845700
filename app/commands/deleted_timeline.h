#pragma once

#include "app/commands/timeline_keys.h"
#include "registry/hive/hive_image.h"
#include "registry/model/warnings.h"
#include "registry/records/stored_keys.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quernix {

// The hives a timeline's walk of one source meets, and the deleted keys their dead space still
// holds (see hive::DeletedRecords), each at the path its parent chain rebuilds below where the
// walk met the hive. The hives are scanned as the source opened them: a dirty one as its logs
// replay it, unless the logs were ignored.
class DeletedTimeline {
public:
    // Notes the hive the key is read from, if any, and where the walk first meets it.
    void meet(const records::StoredKey& stored);
    bool metHive() const { return !hives_.empty(); }

    // Which deleted keys join: by time, and below --key's path (`under`, when set). A key on a
    // partial path joins only where its whole hive lies below `under`.
    struct Filter {
        std::function<bool(std::uint64_t)> inTime;
        std::optional<QString> under;
    };
    // Scans each hive met, in the order met, adding each deleted key that passes `filter`, with
    // every fact of its key node when `everyFact`.
    void addEntries(TimelineKeys& keys, const Filter& filter, bool everyFact,
                    const WarningSink& warn) const;

private:
    struct Met {
        QString path;
        std::uint64_t node = 0;
        Root root = Root::LocalMachine;
    };
    struct Hive {
        std::shared_ptr<const hive::HiveImage> image;
        Met first;
    };
    std::vector<Hive> hives_;
    std::unordered_map<const void*, std::size_t> byStore_;
    // The last key that is not itself a hive's key (a hive's root seen through a view of it).
    const void* viewStore_ = nullptr;
    Met view_;
};

// Whether `path` is `top` or lies below it, letter case ignored.
bool atOrBelow(const QString& path, const QString& top);

} // namespace quernix
