/*
 * Searches hive files for deleted keys and values and writes them in the chosen format. runRecover
 * settles whether the request can be met, then hands writeExportOutput or writeOutput a callback,
 * in which eachHive scans and writes one hive at a time. The callback reports through the captured
 * flag found, which together with written and any SourceError decides the exit status.
 */
#include "app/commands/recover_command.h"

#include "app/command_line.h"
#include "app/commands/command_output.h"
#include "app/commands/recovered_records.h"
#include "app/commands/recovered_reg.h"
#include "app/commands/recovered_text.h"
#include "app/exit_status.h"
#include "registry/hive/deleted_records.h"
#include "registry/model/source_error.h"
#include "registry/model/warnings.h"

#include <algorithm>

namespace quernix {
namespace {

// The first format, text, is the default, and having reg in the list is what gives the command
// --utf8. outputFile is not set here, so it keeps its default of true and -o is offered. The exit
// statuses in the description have to agree with what runRecover returns.
CommandSyntax recoverSyntax() {
    return {
        .description = QStringLiteral(
            "Finds what each hive still holds of deleted keys and values: the free cells and the "
            "unused tails of cells are searched for key nodes and value keys that still check "
            "out. A deleted key comes with its path, rebuilt through its parent chain up to a "
            "live key (or marked partial, with the file offset where the chain breaks), its "
            "last-write time, class and values; a deleted value under its key where that can be "
            "told, else with its offset; data whose cells were reused is reported lost. A dirty "
            "hive is searched as its logs replay it (--no-logs: as on disk). Nothing live is "
            "ever reported.\n"
            "Exit status: 0 when something was found, 1 when nothing was, 2 on trouble.\n"
            "Examples:\n"
            "  quernix recover NTUSER.DAT\n"
            "  quernix recover --format reg -o deleted.reg UsrClass.dat"),
        .formats = {QStringLiteral("text"), QStringLiteral("reg"), QStringLiteral("jsonl"),
                    QStringLiteral("csv")},
        .formatDescription = QStringLiteral(
            "How to write what is found: text, a block a record; reg, an export that importing "
            "adds without overwriting a live key; jsonl or csv, the records of export --format, "
            "marked deleted."),
        .arguments = {{QStringLiteral("HIVE"), QStringLiteral("A hive file."),
                       QStringLiteral("HIVE...")}},
    };
}

// The three lists are separate, so each has to be looked at: a hive may hold no deleted key and
// still have deleted values under a live key, or values that belong to no known key.
bool foundAny(const hive::DeletedRecords& records) {
    return !records.keys().empty() || !records.liveKeys().empty() ||
           !records.unassociated().empty();
}

// Scans each hive in turn, handing its records, its place and whether it is the first to
// `write`, and tells whether any held anything; throws SourceError for a hive that cannot be
// opened, ending the output there.
using WriteHive = std::function<void(const hive::DeletedRecords&, const HivePlace&, bool)>;
// The records live only for one turn of the loop, so write must not keep references to them.
bool eachHive(const QStringList& hives, hive::Logs logs, const WriteHive& write) {
    bool found = false;
    for (const QString& path : hives) {
        const hive::DeletedRecords records = hive::findDeletedInFile(path, stderrWarnings(), logs);
        // Once found is true it stays true, so one hive with records is enough for success; the
        // scan above still runs for the later hives.
        found = found || foundAny(records);
        // The first hive is told by its address in the list, not by its text, so naming the same
        // file twice still gives one first hive and with it one CSV header.
        write(records, placeHive(records.embeddedName(), path), &path == &hives.front());
    }
    return found;
}

} // namespace

// The checks run from the cheapest on, and they all come before the output is written. With three
// hives of which the second cannot be opened, the first is scanned and written, the third is never
// reached, and the status is CommandFailure.
int runRecover(const CommandContext& context, const QStringList& arguments) {
    ParsedCommand command(context, recoverSyntax());
    if (const auto status = command.parse(arguments))
        return *status;
    // hives below is a reference into this request, which therefore has to outlive both callbacks.
    const SourceRequest request = command.request();
    const QStringList& hives = request.sources;
    if (hives.isEmpty()) {
        tellError(QStringLiteral("no HIVE given (see quernix recover --help)"), context.name);
        return exit_status::CommandFailure;
    }
    // A choice that differs from a default-made ImageChoice means that an image option was given
    // for that source. The shared source options accept these, so recover has to refuse them
    // itself.
    if (std::any_of(request.choices.begin(), request.choices.end(),
                    [](const ImageChoice& choice) { return choice != ImageChoice{}; })) {
        tellError(QStringLiteral("--volume and --snapshot choose in a disk image; recover reads "
                                 "hive files"),
                  context.name);
        return exit_status::CommandFailure;
    }
    // Has to come before the output is written, since -o could name one of the hives to be read.
    if (const auto refused = refuseOutputOverSources(command, {request}))
        return *refused;
    // Both flags start out false, so a callback that does not run to its end cannot leave a
    // success behind.
    bool found = false;
    bool written = false;
    try {
        if (command.format() == u"reg") {
            // One RegWriter serves all the hives, so their sections end up in one export and the
            // first-hive flag has no use here.
            written = writeExportOutput(command, [&](regfile::RegWriter& writer) {
                found = eachHive(
                    hives, request.logs,
                    [&](const hive::DeletedRecords& records, const HivePlace& place, bool) {
                        writeRecoveredReg(writer, records, place, stderrWarnings());
                    });
            });
        } else {
            written = writeOutput(command, [&](regfile::OutputSink& sink) {
                found = eachHive(
                    hives, request.logs,
                    [&](const hive::DeletedRecords& records, const HivePlace& place, bool first) {
                        // Only csv and jsonl are left for the else branch, because parse accepts
                        // no format outside recoverSyntax and reg was handled above.
                        if (command.format() == u"text")
                            writeRecoveredText(sink, records, place);
                        else
                            writeRecoveredRecords(sink,
                                                  command.format() == u"csv"
                                                      ? records::RecordFormat::Csv
                                                      : records::RecordFormat::JsonLines,
                                                  records, place, first, stderrWarnings());
                    });
            });
        }
    } catch (const SourceError& error) {
        // A SourceError comes out of eachHive through the output function, so neither found nor
        // written has been assigned by then.
        tellError(QString::fromStdString(error.what()), context.name);
        return exit_status::CommandFailure;
    }
    // A failed write outranks the search result: the status is CommandFailure even when records
    // were found.
    if (!written)
        return exit_status::CommandFailure;
    return found ? exit_status::Success : exit_status::NothingFound;
}

} // namespace quernix
