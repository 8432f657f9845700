#pragma once

#include <QString>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

namespace quernix {

// Where a source reports damage it tolerated (a skipped line, a left-out entry) and notes what
// went right that the user should know (logs replayed, the profile chosen). The program sends
// both to standard error; tests collect them. A sink made of one function gives it notes too; a
// default sink drops both.
class WarningSink {
public:
    using Report = std::function<void(const QString&)>;

    WarningSink() = default;
    template <typename Warn>
    requires(!std::same_as<std::remove_cvref_t<Warn>, WarningSink> &&
             std::invocable<Warn&, const QString&>) WarningSink(Warn warn)
        : warn_(std::move(warn)) {}
    WarningSink(Report warn, Report note) : warn_(std::move(warn)), note_(std::move(note)) {}

    void operator()(const QString& warning) const {
        if (warn_)
            warn_(warning);
    }
    void note(const QString& note) const {
        if (note_)
            note_(note);
        else if (warn_)
            warn_(note);
    }

private:
    Report warn_;
    Report note_;
};

// Warnings as "quernix: warning: ...", notes as "quernix: note: ...".
WarningSink stderrWarnings();

// Tells an error that stops the program, as "quernix: <message>", or one of its commands, as
// "quernix <command>: <message>".
void tellError(const QString& message, const QString& command = {});

// The shape of a warning about a line of a text source: "<file>:<line>: <reason>".
QString lineWarning(const QString& file, std::size_t line, const QString& reason);

// A number in hexadecimal as the program writes it, in messages and in the records and SDDL it
// writes: 0x and lower-case digits.
QString hex(std::uint64_t number);

// The shape of a warning about a place in a binary file: "<file>:0x<offset>: <reason>", the
// offset in hex from the start of the file.
QString offsetWarning(const QString& file, std::uint64_t offset, const QString& reason);

// A badly damaged file would flood standard error; the first warnings of a file tell what is
// wrong, the rest are counted.
constexpr std::size_t MaxWarningsPerFile = 100;

// Counts one file's warnings against MaxWarningsPerFile. `what` names them in the line that tells
// of those past the cap ("malformed lines").
class WarningCap {
public:
    // A file read to its end tells how many were past the cap there (reportUnreported); a file
    // read piece by piece as it is browsed has no end, and tells at the first one past the cap.
    enum class Tally { AtEnd, AtOnce };

    WarningCap(WarningSink sink, QString file, QString what, Tally tally = Tally::AtEnd)
        : sink_(std::move(sink)), file_(std::move(file)), what_(std::move(what)), tally_(tally) {}

    // Gives the warning that makeMessage() makes while under the cap, else only counts it.
    template <std::invocable MakeMessage> void report(MakeMessage makeMessage) {
        if (given_ < MaxWarningsPerFile) {
            ++given_;
            sink_(makeMessage());
        } else if (++unreported_ == 1 && tally_ == Tally::AtOnce) {
            sink_(QStringLiteral("%1: more %2, not reported").arg(file_, what_));
        }
    }
    std::size_t unreported() const { return unreported_; }
    // The single line "<file>: N more <what>, not reported", when any were counted.
    void reportUnreported() const;

private:
    WarningSink sink_;
    QString file_;
    QString what_;
    Tally tally_;
    std::size_t given_ = 0;
    std::size_t unreported_ = 0;
};

} // namespace quernix
