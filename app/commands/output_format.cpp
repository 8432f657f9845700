/*
 * Builds a --format option from a list of names and checks what the user gave against it.
 */
#include "app/commands/output_format.h"

#include "app/command_line.h"
#include "registry/model/warnings.h"

namespace quernix {

// The help text reads names, not formats, which has been moved from by then; this relies on names
// being declared before option. The list must not be empty.
FormatOption::FormatOption(QStringList formats, const QString& description)
    : names(std::move(formats)),
      option(QStringLiteral("format"),
             description + QStringLiteral(" One of: %1 (the default %2).")
                               .arg(names.join(QStringLiteral(", ")), names.front()),
             QStringLiteral("FORMAT")) {}

// Names must match exactly, letter case included: "JSONL" is refused where "jsonl" is known.
std::optional<QString> FormatOption::chosen(const QCommandLineParser& parser,
                                            const CommandContext& context) const {
    if (!parser.isSet(option))
        return names.front();
    const QString name = parser.value(option);
    if (names.contains(name))
        return name;
    tellError(withHelpPointer(QStringLiteral("--format %1: not one of %2")
                                  .arg(name, names.join(QStringLiteral(", "))),
                              context.name),
              context.name);
    return std::nullopt;
}

} // namespace quernix
