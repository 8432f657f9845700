#include "app/commands/output_format.h"

namespace quernix {

FormatOption::FormatOption(QStringList formats, const QString& description)
    : names(std::move(formats)),
      option(QStringLiteral("format"),
             description + QStringLiteral(" One of: %1 (the default %2).")
                               .arg(names.join(QStringLiteral(", ")), names.front()),
             QStringLiteral("FORMAT")) {}

std::optional<QString> FormatOption::chosen(const QCommandLineParser& parser,
                                            const CommandContext& context) const {
    if (!parser.isSet(option))
        return names.front();
    const QString name = parser.value(option);
    if (names.contains(name))
        return name;
    tellFailure(context, QStringLiteral("--format %1: not one of %2 (see quernix %3 --help)")
                             .arg(name, names.join(QStringLiteral(", ")), context.name));
    return std::nullopt;
}

} // namespace quernix
