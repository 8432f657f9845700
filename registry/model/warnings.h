#pragma once

#include <QString>
#include <concepts>
#include <cstddef>
#include <functional>
#include <type_traits>

namespace quernix {

// Where a source reports damage it tolerated (a skipped line, a left-out entry). The program
// sends warnings to standard error; tests collect them. A default sink drops them.
class WarningSink {
public:
    WarningSink() = default;
    template <typename Report>
    requires(!std::same_as<std::remove_cvref_t<Report>, WarningSink> &&
             std::invocable<Report&, const QString&>) WarningSink(Report report)
        : report_(std::move(report)) {}

    void operator()(const QString& message) const {
        if (report_)
            report_(message);
    }

private:
    std::function<void(const QString&)> report_;
};

WarningSink stderrWarnings();

// A badly damaged file would flood standard error; the first warnings of a file tell what is
// wrong, the rest are counted.
constexpr std::size_t MaxWarningsPerFile = 100;

// Counts one file's warnings against MaxWarningsPerFile.
class WarningCap {
public:
    explicit WarningCap(WarningSink sink) : sink_(std::move(sink)) {}

    // Gives the warning that makeMessage() makes while under the cap, else only counts it.
    template <std::invocable MakeMessage> void report(MakeMessage makeMessage) {
        if (given_ == MaxWarningsPerFile) {
            ++unreported_;
            return;
        }
        ++given_;
        sink_(makeMessage());
    }
    std::size_t unreported() const { return unreported_; }
    // The single line "<file>: N more <what>, not reported", when any were counted.
    void reportUnreported(const QString& file, const QString& what) const;

private:
    WarningSink sink_;
    std::size_t given_ = 0;
    std::size_t unreported_ = 0;
};

} // namespace quernix
