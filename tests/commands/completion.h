#pragma once

#include "tests/support/shell_run.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <optional>

namespace quernix::testing {

// What bash offers, sorted, for the command line typed so far, run in `dir` with the program's
// completion loaded; nothing when bash-completion is not installed.
inline std::optional<QStringList> completionsOf(const QString& dir, const QString& line) {
    const QString library = QStringLiteral("/usr/share/bash-completion/bash_completion");
    if (!QFile::exists(library))
        return std::nullopt;
    const QString script =
        QStringLiteral("source %1; source %2; COMP_LINE=\"%3\"; COMP_POINT=${#COMP_LINE}; "
                       "read -ra COMP_WORDS <<< \"$COMP_LINE\"; "
                       "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=(''); "
                       "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _quernix; "
                       "printf '%s\\n' \"${COMPREPLY[@]}\"")
            .arg(library, QStringLiteral(QUERNIX_COMPLETION), line);
    const ShellRun ran = runShell(dir, QStringLiteral(QUERNIX_PROGRAM), script);
    if (ran.status != 0)
        return QStringList{QStringLiteral("(bash failed: %1)").arg(QString::fromUtf8(ran.err))};
    QStringList offered = QString::fromUtf8(ran.out).split(u'\n', Qt::SkipEmptyParts);
    offered.sort();
    return offered;
}

} // namespace quernix::testing
