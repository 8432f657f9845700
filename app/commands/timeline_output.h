#pragma once

#include "registry/model/warnings.h"
#include "registry/records/line_output.h"
#include "registry/records/record_writer.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace quernix {

// Where a deleted key that a hive's dead space still holds was found.
struct DeletedPlace {
    std::uint32_t offset = 0; // cell offset of its key node
    // Where its parent chain breaks (a cell offset), and the place of its hive: the entry's path
    // then holds only the names below the break.
    std::optional<std::uint32_t> brokenAt;
    QString hivePlace;
};

// One key of a timeline: when it was last written, where it is stored, for JSON Lines what
// else its source stores about it, and for a deleted key where it was found.
struct TimelineEntry {
    std::uint64_t filetime;
    QStringView path;
    const records::StoredFacts& facts;
    const DeletedPlace* deleted = nullptr;
};

enum class TimelineFormat { Text, Csv, JsonLines, Bodyfile };

// Writes timeline entries in one format, one a line:
// - Text: "2012-04-07T18:50:45.3388850Z  HKEY_LOCAL_MACHINE\...".
// - Csv: RFC 4180 under the header "time,path,source".
// - JsonLines: key records (see addKeyFields) with the fields Timesketch requires: "datetime",
//   "timestamp_desc" and "message".
// - Bodyfile: The Sleuth Kit's body file, as mactime reads it: the key's time (whole seconds) as
//   the modification time, its path as the name ('%', '|' and line breaks as %XX, which mactime
//   decodes).
// A time that is no date (see filetimeText) is written as the raw FILETIME in text and CSV, only
// as "filetime" in JSON Lines, and left out of a body file, each with a warning.
// A deleted key is marked as The Sleuth Kit marks deleted files: in text and body files its
// name ends in " (deleted)", and one on a partial path reads "[partial path below PLACE, broken
// at OFFSET] NAMES (deleted)". CSV written `withDeleted` has the further columns deleted, offset,
// partial_path and broken_at (see appendDeletedColumns), empty for a live key; in JSON Lines a
// deleted key has the fields recover writes (see addDeletedFields), "timestamp_desc" "Deleted
// key last written" and its marked name as "message".
class TimelineWriter {
public:
    TimelineWriter(regfile::OutputSink& sink, TimelineFormat format, bool withDeleted,
                   WarningSink warn);

    void entry(const TimelineEntry& entry);
    void finish();

private:
    records::LineOutput out_;
    TimelineFormat format_;
    bool withDeleted_;
    WarningSink warn_;
};

} // namespace quernix
