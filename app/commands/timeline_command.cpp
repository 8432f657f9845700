/*
 * Runs the timeline command: reads the options, opens each source, gathers the keys whose
 * last-write time lies in the asked range and writes them oldest first in one of four formats. The
 * walk of a source hands its keys to collect, which feeds TimelineKeys and, with --deleted, a
 * DeletedTimeline that adds its finds once that walk is over. Sorting waits for the last source,
 * since keys of several sources are interleaved by time, so the whole timeline is held in memory
 * before output begins. Each failure up to then returns before writeOutput is called.
 */
#include "app/commands/timeline_command.h"

#include "app/command_line.h"
#include "app/commands/command_output.h"
#include "app/commands/deleted_timeline.h"
#include "app/commands/key_path.h"
#include "app/commands/timeline_keys.h"
#include "app/commands/timeline_output.h"
#include "app/exit_status.h"
#include "registry/model/source_error.h"
#include "registry/model/warnings.h"
#include "registry/names/root_keys.h"
#include "registry/records/filetime.h"
#include "registry/records/stored_keys.h"
#include "registry/sources/source_kind.h"

#include <cstdio>

namespace quernix {
namespace {

// The same option objects go to the parser through syntaxOf and are looked up by runTimeline, so
// what is registered and what is asked for cannot drift apart.
struct TimelineOptions {
    QCommandLineOption since{QStringLiteral("since"),
                             QStringLiteral("Only keys written at or after TIME, an ISO 8601 date "
                                            "or date-time in UTC (2024-03-01, "
                                            "2024-03-01T12:00:00Z)."),
                             QStringLiteral("TIME")};
    QCommandLineOption until{QStringLiteral("until"),
                             QStringLiteral("Only keys written before TIME."),
                             QStringLiteral("TIME")};
    QCommandLineOption key =
        keyOption(QStringLiteral("Only this key and what lies below it, e.g. "
                                 "HKEY_LOCAL_MACHINE\\SOFTWARE (or HKLM\\...)."));
    QCommandLineOption deleted{QStringLiteral("deleted"),
                               QStringLiteral("Add the deleted keys that each hive's free space "
                                              "still holds (see recover), each at its last-write "
                                              "time and marked deleted.")};
};

CommandSyntax syntaxOf(const TimelineOptions& options) {
    return {
        .description = QStringLiteral(
            "Lists each key that the sources store a last-write time for, oldest first: each "
            "stored key once, at the path that names where it is stored (HKEY_LOCAL_MACHINE or "
            "HKEY_USERS, not again where other roots show it), with the file it was read from. "
            "Keys without a stored time are left out and counted on standard error. With "
            "--deleted, the deleted keys that recover finds in each hive join them, marked "
            "\"(deleted)\" as The Sleuth Kit marks deleted files (a Wine prefix or an export "
            "holds none).\n"
            "Exit status: 0 when the timeline is written, 2 on trouble.\n"
            "Examples:\n"
            "  quernix timeline --since 2024-03-01 /mnt/windows\n"
            "  quernix timeline --format bodyfile -o body.txt SYSTEM && mactime -b body.txt\n"
            "  quernix timeline --deleted --since 2024-03-01 NTUSER.DAT"),
        .options = {options.since, options.until, options.key, options.deleted},
        .formats = {QStringLiteral("text"), QStringLiteral("csv"), QStringLiteral("jsonl"),
                    QStringLiteral("bodyfile")},
        .formatDescription = QStringLiteral(
            "text: the time and the path; csv: time,path,source; jsonl: key records Timesketch "
            "imports; bodyfile: the body file The Sleuth Kit's mactime reads."),
        .arguments = {{QStringLiteral("SOURCE"),
                       QStringLiteral("A registry to read, as for the window."),
                       QStringLiteral("[SOURCE...]")}},
    };
}

// The time an option gives, or nothing after telling what is wrong with it.
std::optional<std::optional<std::uint64_t>> timeOption(const QCommandLineParser& parser,
                                                       const QCommandLineOption& option,
                                                       const CommandContext& context) {
    // The two layers of optional tell three outcomes apart: an outer value holding nothing when
    // the option is absent, one holding the time when the text parses, and no outer value when the
    // text is wrong. Callers must test the outer layer before they look into the inner one.
    if (!parser.isSet(option))
        return std::optional<std::uint64_t>();
    const QString text = parser.value(option);
    if (const auto time = records::parseUtcTime(text))
        return time;
    tellError(QStringLiteral("--%1 %2: not an ISO 8601 date or date-time in UTC, "
                             "such as 2024-03-01 or 2024-03-01T12:00:00Z")
                  .arg(option.names().constFirst(), text),
              context.name);
    return std::nullopt;
}

// A name other than the three tested gives Text, so a format added to syntaxOf needs a case here
// too, or it would be written as plain text.
TimelineFormat formatNamed(const QString& name) {
    if (name == u"csv")
        return TimelineFormat::Csv;
    if (name == u"jsonl")
        return TimelineFormat::JsonLines;
    if (name == u"bodyfile")
        return TimelineFormat::Bodyfile;
    return TimelineFormat::Text;
}

struct OpenedForTimeline {
    QString name; // as the command line gives it
    Roots roots;
};

// Each source on its own, so that a key two sources hold is listed for each: --user goes to the
// installations (and disk images) among them.
std::optional<std::vector<OpenedForTimeline>> openEach(const ParsedCommand& command) {
    const SourceRequest asked = command.request();
    std::vector<SourceRequest> requests;
    if (asked.sources.isEmpty()) {
        requests.push_back(asked);
    } else {
        const SourceArguments arguments = command.sources();
        for (qsizetype i = 0; i < arguments.sources.size(); ++i)
            requests.push_back(command.request(arguments.only(i)));
    }
    // With no source named, the default registry counts as having users and --user is let through.
    // Otherwise at least one source must turn out to be an installation or a disk image.
    bool hasUsers = asked.sources.isEmpty();
    for (SourceRequest& request : requests) {
        if (request.sources.isEmpty())
            continue;
        try {
            const SourceKind kind = recogniseSource(request.sources.front());
            if (kind == SourceKind::WindowsInstallation || kind == SourceKind::DiskImage)
                hasUsers = true;
            else
                request.user.clear();
        } catch (const SourceError&) {
            // Opening it says why.
        }
    }
    if (!asked.user.isEmpty() && !hasUsers) {
        tellError(QStringLiteral("--user %1: only a Windows installation has users to "
                                 "choose from, and no source is one")
                      .arg(asked.user),
                  command.context().name);
        return std::nullopt;
    }
    std::vector<OpenedForTimeline> opened;
    // All or nothing: one source that does not open ends the command, even when those before it
    // did.
    for (const SourceRequest& request : requests) {
        auto roots = openCommandSources(request, command.context());
        if (!roots)
            return std::nullopt;
        opened.push_back({request.sources.isEmpty() ? QStringLiteral("the default registry")
                                                    : request.sources.join(u' '),
                          std::move(*roots)});
    }
    return opened;
}

} // namespace

int runTimeline(const CommandContext& context, const QStringList& arguments) {
    const TimelineOptions options;
    ParsedCommand command(context, syntaxOf(options));
    if (const auto status = command.parse(arguments))
        return *status;
    const QCommandLineParser& parser = command.parser();
    // Both times are read before either is tested, so two wrong ones are both told in one run.
    const auto since = timeOption(parser, options.since, context);
    const auto until = timeOption(parser, options.until, context);
    if (!since || !until)
        return exit_status::CommandFailure;
    // A refusal here ends the command before any source is opened or any output written.
    if (const auto refused = refuseOutputOverSources(command, {command.request()}))
        return *refused;
    const auto opened = openEach(command);
    if (!opened)
        return exit_status::CommandFailure;

    const TimelineFormat timelineFormat = formatNamed(command.format());
    // Only JSON lines carry all the facts of a key. The other formats need just the source's name,
    // so the rest is not read and keys of one file can share a record in TimelineKeys.
    const bool everyFact = timelineFormat == TimelineFormat::JsonLines;
    TimelineKeys keys;
    std::size_t untimed = 0;
    bool keyFound = false;
    const bool withDeleted = parser.isSet(options.deleted);
    // The lower bound is included and the upper one is not, so adjoining ranges neither overlap
    // nor leave a gap: --since 2024-03-01 --until 2024-03-02 takes the first of March whole, but
    // not midnight of the second. A bound that was not given is an empty inner optional and shuts
    // nothing out.
    const auto inTime = [&](std::uint64_t time) {
        return !(*since && time < **since) && !(*until && time >= **until);
    };
    DeletedTimeline deleted;
    const auto collect = [&](const records::StoredKey& stored) {
        // This comes before any test, because add refers to the key met last and keys further down
        // build their paths through this one. Skipping a key that has no time or is out of range
        // would hang its subkeys on the wrong parent.
        keys.meet(stored);
        if (withDeleted)
            deleted.meet(stored);
        const std::optional<std::uint64_t> time = stored.key.lastWritten();
        if (!time) {
            // Adds one only when storedIn() is not empty, so a key with no file behind it is not
            // counted. The time range is not looked at yet, so --since and --until leave this
            // count unchanged.
            untimed += !stored.key.storedIn().isEmpty();
            return;
        }
        if (!inTime(*time))
            return;
        keys.add(*time, stored.root,
                 everyFact ? records::readStoredFacts(stored.key)
                           : records::StoredFacts{stored.key.storedIn(), {}, {}, {}});
    };
    for (const OpenedForTimeline& source : *opened) {
        // Started afresh for each source, so that metHive and addEntries speak of this source
        // alone.
        deleted = {};
        std::optional<QString> under;
        if (!parser.isSet(options.key)) {
            records::walkStoredKeys(source.roots, collect, stderrWarnings());
        } else {
            // A source without the key is passed over, its deleted keys included. The command
            // fails after the loop only if no source had it.
            const auto found = findKey(source.roots, parser.value(options.key));
            if (!found)
                continue;
            keyFound = true;
            under = found->path;
            // The path's first part names the root: HKEY_LOCAL_MACHINE\SOFTWARE gives
            // HKEY_LOCAL_MACHINE, which also stands in when that part names no root.
            const Root root =
                rootNamed(found->path.section(u'\\', 0, 0)).value_or(Root::LocalMachine);
            records::walkStoredKeys(found->key, found->path, found->depth, root, collect,
                                    stderrWarnings());
        }
        if (!withDeleted)
            continue;
        // Only a notice: the source's live keys stay in the timeline and the exit status does not
        // change.
        if (!deleted.metHive())
            std::fprintf(stderr,
                         "quernix timeline: --deleted: %s holds no hive file (a Wine prefix or "
                         "an export keeps nothing of deleted keys); only its live keys are "
                         "listed\n",
                         source.name.toLocal8Bit().constData());
        // Must follow the source's walk, which is what fills `deleted`. Deleted keys get the same
        // time test as live ones, and `under` stays empty when --key is not given.
        deleted.addEntries(keys, {inTime, under}, everyFact, stderrWarnings());
    }
    if (parser.isSet(options.key) && !keyFound) {
        tellError(QStringLiteral("no key %1 in the sources").arg(parser.value(options.key)),
                  context.name);
        return exit_status::CommandFailure;
    }
    keys.sort();
    const bool written = writeOutput(command, [&](regfile::OutputSink& sink) {
        // The writer lives inside the callback because it needs the sink, and finish has to run
        // before the callback returns.
        TimelineWriter writer(sink, timelineFormat, withDeleted, stderrWarnings());
        keys.forEach([&](const TimelineEntry& entry) { writer.entry(entry); });
        writer.finish();
    });
    // Goes to standard error, so a timeline sent to standard output does not get mixed with it.
    if (untimed > 0)
        std::fprintf(stderr, "quernix timeline: %zu keys without a stored time left out\n",
                     untimed);
    return written ? exit_status::Success : exit_status::CommandFailure;
}

} // namespace quernix
