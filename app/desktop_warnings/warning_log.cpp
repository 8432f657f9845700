/*
 * Keeps warnings in the order they arrive, with one mutex guarding the list and the callback
 * across threads. The sink writes a message to standard error first, then add stores it and calls
 * the listener. No source is stored with a warning: countsBySource works it out from the text
 * whenever it is asked.
 */
#include "app/desktop_warnings/warning_log.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace quernix {
namespace {

QString shownName(const QString& path) {
    // cleanPath drops a trailing slash, so /home/.wine/ gives .wine; the path / has no file name
    // and is shown whole.
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace

WarningLog::WarningLog(QStringList sources) : sources_(std::move(sources)) {}

WarningSink WarningLog::sink() {
    // Notes tell what went right: standard error has them, the summary of warnings does not.
    const WarningSink toStderr = stderrWarnings();
    // shared_from_this needs the log to be owned by a shared_ptr already.
    return WarningSink(
        [log = shared_from_this(), toStderr](const QString& message) {
            toStderr(message);
            log->add(message);
        },
        [toStderr](const QString& note) { toStderr.note(note); });
}

void WarningLog::onAdded(std::function<void()> added) {
    std::lock_guard lock(mutex_);
    added_ = std::move(added);
}

void WarningLog::add(const QString& message) {
    std::lock_guard lock(mutex_);
    warnings_ << message;
    // Runs with the mutex held, and the mutex is not recursive, so the callback must not call this
    // log's methods; it may only pass the work on.
    if (added_)
        added_();
}

QStringList WarningLog::warnings() const {
    std::lock_guard lock(mutex_);
    return warnings_;
}

// A reader's warning starts with the file it is about: "FILE: ...", "FILE:LINE: ..." or
// "FILE:0xOFFSET: ...".
QString WarningLog::sourceOf(const QString& message) const {
    for (const QString& given : sources_) {
        const QString source = QDir::cleanPath(given);
        // The character after the source must end the name or go deeper into it: with the source
        // /data/old, a warning about /data/old2 does not match.
        if (message.startsWith(source) && message.size() > source.size() &&
            QStringView(u":/ ").contains(message[source.size()]))
            return shownName(source);
    }
    // The shortest match drops the position: both "/tmp/a.reg:12: bad" and "/tmp/a.reg:0x1f: bad"
    // give a.reg.
    static const QRegularExpression named(QStringLiteral("^(/.*?)(?::\\d+|:0x[0-9a-f]+)?: "));
    if (const auto match = named.match(message); match.hasMatch())
        return shownName(match.captured(1));
    return QStringLiteral("Quernix");
}

std::vector<std::pair<QString, int>> WarningLog::countsBySource() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<QString, int>> counts;
    for (const QString& message : warnings_) {
        // Sources are compared by shown name, so two files called user.reg in different folders
        // share one count.
        const QString source = sourceOf(message);
        const auto known = std::find_if(counts.begin(), counts.end(),
                                        [&](const auto& count) { return count.first == source; });
        if (known == counts.end())
            counts.emplace_back(source, 1);
        else
            ++known->second;
    }
    return counts;
}

} // namespace quernix
