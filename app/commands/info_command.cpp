/*
 * Describes each named source as a list of named facts and prints the lists as indented text or as
 * JSON lines. runInfo has factsOf recognise each source and run the describer for its kind, and
 * collects the results; only then does it open the output and pass each list to appendText or
 * addJson. Both of these recurse, since a fact may itself hold groups of facts. A source that
 * fails is told on standard error and the rest go on, but the command's exit status remembers it.
 */
#include "app/commands/info_command.h"

#include "app/command_line.h"
#include "app/commands/command_output.h"
#include "app/commands/source_info.h"
#include "app/exit_status.h"
#include "registry/model/source_error.h"
#include "registry/model/warnings.h"
#include "registry/records/json_line.h"
#include "registry/records/line_output.h"
#include "registry/records/record_text.h"

#include <algorithm>
#include <string_view>

namespace quernix {
namespace {

CommandSyntax infoSyntax() {
    return {
        .description = QStringLiteral(
            "Tells what each source is: for a hive, its base block, the logs beside it and what "
            "replay applies, and what it holds; for a Wine prefix, its files; for a Windows "
            "installation, what Windows records about the machine, its hives and its profiles; for "
            "an export, its encoding and header.\n"
            "Exit status: 0 when every source is told, 2 on trouble.\n"
            "Examples:\n"
            "  quernix info /mnt/windows\n"
            "  quernix info --format jsonl SYSTEM NTUSER.DAT"),
        .formats = {QStringLiteral("text"), QStringLiteral("jsonl")},
        .formatDescription =
            QStringLiteral("text: a line for each fact; jsonl: one object for each source."),
        .arguments = {{QStringLiteral("SOURCE"),
                       QStringLiteral("A registry to tell of, as for the window."),
                       QStringLiteral("SOURCE...")}},
    };
}

// Handles the single values only; appendText deals with lists and groups before calling this, and
// for those the result would be empty.
QString valueText(const InfoValue& value) {
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* number = std::get_if<std::uint64_t>(&value))
        return QString::number(*number);
    if (const auto* yes = std::get_if<bool>(&value))
        return *yes ? QStringLiteral("yes") : QStringLiteral("no");
    return {};
}

// Each level adds to the indent: list items stand two spaces in from their fact's name, a group
// opens with a dash at two spaces, and its own facts follow at four. A number 3 is written on the
// name's line, after a colon and a space.
void appendText(std::string& out, const InfoFacts& facts, const std::string& indent) {
    for (const InfoFact& fact : facts) {
        out += indent;
        out += fact.name;
        out += ':';
        if (const auto* list = std::get_if<QStringList>(&fact.value)) {
            // An empty list says "none" on the same line, so a name with nothing after its colon
            // always has items below it.
            out += list->isEmpty() ? " none\n" : "\n";
            for (const QString& item : *list) {
                out += indent + "  ";
                records::appendUtf8(out, item);
                out += '\n';
            }
        } else if (const auto* groups = std::get_if<std::vector<InfoFacts>>(&fact.value)) {
            out += groups->empty() ? " none\n" : "\n";
            for (const InfoFacts& group : *groups) {
                out += indent + "  -\n";
                // A group is a list of facts like the outermost one, so nesting of any depth needs
                // no code of its own.
                appendText(out, group, indent + "    ");
            }
        } else {
            out += ' ';
            records::appendUtf8(out, valueText(fact.value));
            out += '\n';
        }
    }
}

// Values keep their JSON types here, so a boolean is not turned into the yes or no of the text
// form. Groups become an array of objects, each filled by a recursive call for its index.
void addJson(records::JsonObject& object, const InfoFacts& facts) {
    for (const InfoFact& fact : facts) {
        if (const auto* text = std::get_if<QString>(&fact.value))
            object.text(fact.name, *text);
        else if (const auto* number = std::get_if<std::uint64_t>(&fact.value))
            object.number(fact.name, *number);
        else if (const auto* yes = std::get_if<bool>(&fact.value))
            object.boolean(fact.name, *yes);
        else if (const auto* list = std::get_if<QStringList>(&fact.value))
            object.strings(fact.name, *list);
        else if (const auto* groups = std::get_if<std::vector<InfoFacts>>(&fact.value))
            object.objects(
                fact.name, groups->size(),
                [&](std::size_t i, records::JsonObject& item) { addJson(item, (*groups)[i]); });
    }
}

// The facts of one source, its kind first; nothing after telling why it cannot be told.
std::optional<InfoFacts> factsOf(const SourceRequest& request, const CommandContext& context) {
    // The request must name at least one source, and only the first is described; runInfo passes
    // them one at a time.
    const QString& path = request.sources.front();
    try {
        // Inside the try block so that a source that cannot be recognised is told like one that
        // cannot be opened.
        const SourceKind kind = recogniseSource(path);
        const auto& describers = sourceDescribers();
        const auto describer = std::find_if(describers.begin(), describers.end(),
                                            [&](const KindDescriber& d) { return d.kind == kind; });
        // A kind missing from the table throws into the handler below, so it fails this source
        // alone and not the whole run.
        if (describer == describers.end())
            throw SourceError(
                QStringLiteral("%1: no description for this kind of source").arg(path));
        // Source and kind are put in first, so every record starts with the same two facts
        // whatever its describer adds.
        InfoFacts facts{{"source", path}, {"kind", QString::fromLatin1(describer->name)}};
        for (InfoFact& fact : describer->describe(request, stderrWarnings()))
            facts.push_back(std::move(fact));
        return facts;
    } catch (const SourceError& error) {
        tellError(QString::fromStdString(error.what()), context.name);
        return std::nullopt;
    }
}

} // namespace

int runInfo(const CommandContext& context, const QStringList& arguments) {
    ParsedCommand command(context, infoSyntax());
    if (const auto status = command.parse(arguments))
        return *status;
    const SourceArguments sources = command.sources();
    // The syntax text shows SOURCE as required, but the count is checked here, after parsing.
    if (sources.sources.isEmpty()) {
        tellError(QStringLiteral("give at least one source (see quernix info --help)"),
                  context.name);
        return exit_status::CommandFailure;
    }
    // Checked with all the sources in one request and before any is read, so an output file that
    // is one of them is refused up front.
    if (const auto refused = refuseOutputOverSources(command, {command.request()}))
        return *refused;
    // Everything is gathered before the output is opened, so describing a source never happens
    // halfway through writing.
    std::vector<InfoFacts> told;
    bool allTold = true;
    for (qsizetype i = 0; i < sources.sources.size(); ++i) {
        // One request for each source keeps failures apart: with three sources and the second
        // unreadable, the first and third are still printed.
        SourceRequest request = command.request(sources.only(i));
        request.sampleDir = context.sampleDir;
        auto facts = factsOf(request, context);
        if (!facts) {
            allTold = false;
            continue;
        }
        // A source opened only in part is told as far as it goes, and still fails the command.
        for (const InfoFact& fact : *facts)
            if (fact.name == std::string_view("unusable")) {
                // The "unusable" fact must hold text: std::get throws if it holds another type.
                tellError(std::get<QString>(fact.value), context.name);
                allTold = false;
            }
        // Also reached for a source with an "unusable" fact, so its record is printed although the
        // command will fail.
        told.push_back(std::move(*facts));
    }
    const bool json = command.format() == u"jsonl";
    const bool written = writeOutput(command, [&](regfile::OutputSink& sink) {
        records::LineOutput out(sink);
        for (const InfoFacts& facts : told) {
            if (json) {
                records::JsonObject object(out.line());
                // The record field precedes the facts, which lets a reader of the lines tell the
                // object's type from its start.
                object.text("record", u"info");
                addJson(object, facts);
                object.end();
                out.endLine();
            } else {
                // Comparing addresses finds the first entry, so a blank line stands between
                // sources but not before the first.
                if (&facts != &told.front())
                    out.line() += '\n';
                appendText(out.line(), facts, "");
                // appendText has already ended its last line, so an empty ending is passed here;
                // the default one would add a blank line.
                out.endLine("");
            }
        }
        // Hands on what is still buffered while the sink is open, before writeOutput completes the
        // output.
        out.flush();
    });
    // Success needs both: a written output with one source untold still returns CommandFailure.
    return written && allTold ? exit_status::Success : exit_status::CommandFailure;
}

} // namespace quernix
