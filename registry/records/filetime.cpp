/*
 * Converts between 100 ns tick counts, calendar dates and Unix seconds by integer arithmetic
 * alone. Both directions go through a day number counted from 1970, shifted by the constant day
 * number of 1601-01-01. The two functions that read a stored time first refuse one outside the
 * plausible range, which also keeps the later signed casts and the four-digit year within bounds.
 * Parsing moves one position through the text and accepts it only if that position ends at the end
 * of the text.
 */
#include "registry/records/filetime.h"

#include <cstddef>

namespace quernix::records {
namespace {

constexpr std::uint64_t TicksPerSecond = 10'000'000;
constexpr std::uint64_t TicksPerDay = TicksPerSecond * 86'400;

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar (H. Hinnant's
// algorithm, exact for every year here).
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so a leap day falls at the end of its year and shifts no other
    // month. 2024-02-29 belongs to year 2023, as day 365 counted from 0.
    year -= month <= 2;
    // Division truncates toward zero; the 399 makes it round down for negative years, so yearOfEra
    // stays within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era is 400 years or 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01.
    // For 2024-03-01: 5 * 146097 + 8766 - 719468 = 19783.
    return era * 146097 + std::int64_t(dayOfEra) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil. Day 19783 becomes 739251, which is era 5 and day 8766 of it; that
// gives year 24 of the era, day 0 of that year, and so 2024-03-01.
constexpr Civil civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365, so that the last day of a leap year does not
    // count as the next year.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
    // January and February belong to the March-based year before, so they get one added back.
    return {std::int64_t(yearOfEra) + era * 400 + (month <= 2), month, day};
}

// Negative, -134774, as 1601 lies before 1970.
constexpr std::int64_t EpochDays = daysFromCivil(1601, 1, 1);
constexpr std::uint64_t Earliest = TicksPerDay; // 1601-01-02
constexpr std::uint64_t Latest =
    std::uint64_t(daysFromCivil(10000, 1, 1) - EpochDays) * TicksPerDay - 1;
static_assert(civilFromDays(daysFromCivil(2024, 2, 29)).day == 29);

bool plausible(std::uint64_t filetime) {
    return filetime >= Earliest && filetime <= Latest;
}

// Reads `count` digits at `at`, advancing it.
std::optional<unsigned> digits(QStringView text, qsizetype& at, int count) {
    // On failure `at` may have moved past some digits, so callers give up instead of trying
    // another reading.
    if (text.size() - at < count)
        return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < count; ++i, ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + unsigned(c - u'0');
    }
    return value;
}

// Leaves `at` alone when the character is not there, so it serves for optional parts as well.
bool takes(QStringView text, qsizetype& at, char16_t c) {
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : Days[month - 1];
}

} // namespace

std::optional<QString> filetimeText(std::uint64_t filetime) {
    if (!plausible(filetime))
        return std::nullopt;
    const Civil date = civilFromDays(std::int64_t(filetime / TicksPerDay) + EpochDays);
    const std::uint64_t inDay = filetime % TicksPerDay;
    const std::uint64_t seconds = inDay / TicksPerSecond;
    // Written digit by digit: a timeline formats millions of these. Years here have four digits.
    char text[] = "0000-00-00T00:00:00.0000000Z";
    const auto put = [&](std::size_t at, std::uint64_t value, std::size_t width) {
        // Fills the field from its last digit backwards, so a short value keeps its leading zeros:
        // 7 in width 2 gives "07".
        for (std::size_t i = width; i-- > 0; value /= 10)
            text[at + i] = char('0' + value % 10);
    };
    put(0, std::uint64_t(date.year), 4);
    put(5, date.month, 2);
    put(8, date.day, 2);
    put(11, seconds / 3600, 2);
    put(14, seconds / 60 % 60, 2);
    put(17, seconds % 60, 2);
    put(20, inDay % TicksPerSecond, 7);
    return QString::fromLatin1(text, qsizetype(sizeof text - 1));
}

std::optional<std::int64_t> unixSeconds(std::uint64_t filetime) {
    if (!plausible(filetime))
        return std::nullopt;
    const std::int64_t epochSeconds = -daysFromCivil(1601, 1, 1) * 86'400;
    // Dividing before subtracting rounds down also before 1970: half a second before it gives -1,
    // not 0.
    return std::int64_t(filetime / TicksPerSecond) - epochSeconds;
}

std::optional<std::uint64_t> parseUtcTime(QStringView text) {
    qsizetype at = 0;
    const auto year = digits(text, at, 4);
    if (!year || !takes(text, at, u'-'))
        return std::nullopt;
    const auto month = digits(text, at, 2);
    if (!month || *month < 1 || *month > 12 || !takes(text, at, u'-'))
        return std::nullopt;
    const auto day = digits(text, at, 2);
    // The month must have been checked by now, as daysInMonth uses it as an index.
    if (!day || *day < 1 || *day > daysInMonth(*year, *month))
        return std::nullopt;
    unsigned hours = 0, minutes = 0, seconds = 0;
    std::uint64_t fraction = 0;
    if (takes(text, at, u'T')) {
        const auto h = digits(text, at, 2);
        if (!h || *h > 23 || !takes(text, at, u':'))
            return std::nullopt;
        const auto m = digits(text, at, 2);
        if (!m || *m > 59)
            return std::nullopt;
        hours = *h;
        minutes = *m;
        if (takes(text, at, u':')) {
            const auto s = digits(text, at, 2);
            if (!s || *s > 59)
                return std::nullopt;
            seconds = *s;
            if (takes(text, at, u'.')) {
                int count = 0;
                // Stops after seven digits; an eighth is left unread and makes the end check
                // refuse the text.
                for (; count < 7 && at < text.size() && text[at] >= u'0' && text[at] <= u'9';
                     ++count, ++at)
                    fraction = fraction * 10 + unsigned(text[at].unicode() - u'0');
                if (count == 0)
                    return std::nullopt;
                // Scales the digits to ticks: ".5" is read as 5 and becomes 5,000,000.
                for (int i = count; i < 7; ++i)
                    fraction *= 10;
            }
        }
        takes(text, at, u'Z');
    }
    // The year check keeps days from going negative, which the unsigned cast below would turn into
    // a huge number. 1601-01-01 itself is accepted and gives 0, though filetimeText gives nothing
    // for that time.
    if (at != text.size() || *year < 1601)
        return std::nullopt;
    const std::int64_t days = daysFromCivil(*year, *month, *day) - EpochDays;
    return std::uint64_t(days) * TicksPerDay +
           (std::uint64_t(hours) * 3600 + minutes * 60 + seconds) * TicksPerSecond + fraction;
}

} // namespace quernix::records
