#pragma once

#include "app/commands/command_support.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <optional>

namespace quernix {

// A command's --format option among `names`, the first of them the default.
struct FormatOption {
    FormatOption(QStringList names, const QString& description);

    // The format asked for; nothing after telling on standard error that it is none of names.
    std::optional<QString> chosen(const QCommandLineParser& parser,
                                  const CommandContext& context) const;

    QStringList names;
    QCommandLineOption option;
};

} // namespace quernix
