#pragma once

#include "registry/model/warnings.h"
#include "registry/records/line_output.h"
#include "registry/records/record_writer.h"

#include <QString>
#include <cstdint>

namespace quernix {

// One key of a timeline: when it was last written, where it is stored, and for JSON Lines
// what else its source stores about it.
struct TimelineEntry {
    std::uint64_t filetime;
    QStringView path;
    const records::StoredFacts& facts;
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
class TimelineWriter {
public:
    TimelineWriter(regfile::OutputSink& sink, TimelineFormat format, WarningSink warn);

    void entry(const TimelineEntry& entry);
    void finish();

private:
    records::LineOutput out_;
    TimelineFormat format_;
    WarningSink warn_;
};

} // namespace quernix
