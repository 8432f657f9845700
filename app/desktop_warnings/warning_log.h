#pragma once

#include "registry/model/warnings.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quernix {

// Every warning the window's sources give, kept beside standard error for a desktop user who
// never sees it, with the source each came from. Warnings may come from any thread.
class WarningLog : public std::enable_shared_from_this<WarningLog> {
public:
    // `sources` as the command line names them, to tell which one a warning is about.
    explicit WarningLog(QStringList sources);

    // Writes each warning to standard error, as ever, and keeps it; the sink keeps the log.
    WarningSink sink();
    // Called after each warning kept, on the thread that gave it.
    void onAdded(std::function<void()> added);

    QStringList warnings() const;
    // How many warnings each source gave, in the order first met: a source's file name, or the
    // file the warning names where it is none of the sources.
    std::vector<std::pair<QString, int>> countsBySource() const;

private:
    void add(const QString& message);
    QString sourceOf(const QString& message) const;

    const QStringList sources_;
    mutable std::mutex mutex_;
    QStringList warnings_;
    std::function<void()> added_;
};

} // namespace quernix
