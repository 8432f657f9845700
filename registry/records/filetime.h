#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace quernix::records {

// Times as registries store them: a FILETIME counts 100 ns units since 1601-01-01 00:00 UTC.

// The FILETIME as ISO 8601 in UTC with all seven fractional digits, exactly:
// "2012-04-07T18:50:45.3388850Z". Nothing for a time no writer of a registry stores, before
// 1601-01-02 or after 9999: such a time is damage or a placeholder, not a date.
std::optional<QString> filetimeText(std::uint64_t filetime);

// The whole seconds since 1970-01-01 UTC (negative before), for a time filetimeText accepts.
std::optional<std::int64_t> unixSeconds(std::uint64_t filetime);

// An ISO 8601 date ("2024-03-01", midnight) or date and time ("2024-03-01T12:00:00Z", seconds
// and up to seven fractional digits optional, "Z" or none for UTC) as a FILETIME; nothing for
// any other text or a date that does not exist.
std::optional<std::uint64_t> parseUtcTime(QStringView text);

} // namespace quernix::records
