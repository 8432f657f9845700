/*
 * Gathers what can be told about a source as lists of named facts, with one describer for each
 * kind of source and a table that pairs each kind with its describer. A describer reads raw file
 * headers itself where it needs them, opens the sources through openSources to see their keys, and
 * pushes facts in the order they are to appear. Logs, files, hives, profiles and volumes become
 * nested lists of facts. The disk image describer runs the installation describer again for each
 * volume that holds Windows. The describers share no state beyond the request, so they can be
 * called in any order.
 */
#include "app/commands/source_info.h"

#include "registry/hive/base_block.h"
#include "registry/hive/byte_view.h"
#include "registry/hive/log_files.h"
#include "registry/hive/log_recovery.h"
#include "registry/hive/regf_format.h"
#include "registry/hive/transaction_log.h"
#include "registry/model/file_bytes.h"
#include "registry/model/key_lookup.h"
#include "registry/model/native_path.h"
#include "registry/model/source_error.h"
#include "registry/model/tree_walk.h"
#include "registry/model/utf16le.h"
#include "registry/names/root_keys.h"
#include "registry/records/filetime.h"
#include "registry/records/stored_keys.h"
#include "registry/regfile/reg_file_format.h"
#include "registry/sources/hive_place.h"
#include "registry/sources/image_summary.h"

#include <QFile>
#include <QFileInfo>
#include <map>

namespace quernix {
namespace {

namespace base = hive::regf::base;

// A FILETIME as facts: the date where it is one, and the number as stored.
void addTime(InfoFacts& facts, const char* name, const char* raw, std::uint64_t filetime) {
    if (const auto text = records::filetimeText(filetime))
        facts.push_back({name, *text});
    // Pushed whether or not the date was, so a number that is no date is still told.
    facts.push_back({raw, filetime});
}

// Tallies of one walk. The roots themselves are not in keys, though their values are in values.
struct Counted {
    std::uint64_t keys = 0;
    std::uint64_t values = 0;
};

// Counts everything in a single walk of each root, starting at depth 0. The walk is given an empty
// warning sink, so a caller that wants warnings has to pass its own sink when opening the sources.
Counted countTree(const Roots& roots) {
    Counted counted;
    for (std::size_t i = 0; i < RootCount; ++i) {
        // A root that the sources do not fill is null.
        if (!roots[i])
            continue;
        walkTree(roots[i], QLatin1String(rootName(Root(i))), 0,
                 [&](const WalkedKey& walked) {
                     // The comparison adds 0 for a root and 1 for any key below it: a root with
                     // two subkeys, one of which has a subkey of its own, adds 3.
                     counted.keys += walked.depth > 0;
                     counted.values += walked.key.valueCount();
                     // A key that was cut off is counted before this, so it is in the tally
                     // although false is returned for it.
                     return !walked.cutOff;
                 },
                 {});
    }
    return counted;
}

// What replay applied, as numbers beside its lines: the entries (or an old-format log's dirty
// sectors) and the sequence number the hive reached.
void addApplied(InfoFacts& facts, const hive::AppliedReplay& applied) {
    // Summed over all logs that were applied: 3 entries from one and 5 from another give 8. One
    // unit fits the sum because oldFormat holds for the replay as a whole.
    std::uint64_t count = 0;
    for (const hive::AppliedReplay::FromLog& from : applied.logs)
        count += from.count;
    facts.push_back({"replay_applied", hive::appliedText(applied)});
    // The fact's name carries the unit, so a count of sectors cannot be taken for one of entries.
    facts.push_back({applied.oldFormat ? "replay_sectors" : "replay_entries", count});
    // Without an applied log no sequence number was reached, so the fact is left out rather than
    // told as 0.
    if (!applied.logs.empty())
        facts.push_back({"replay_sequence", std::uint64_t(applied.sequence)});
}

// A transaction log beside a hive: its format, its entries and their sequence numbers, and
// where reading it stopped, or why it is no usable log.
InfoFacts logFacts(const QString& path) {
    // The file comes first, so that each early return below still names the log it speaks of.
    InfoFacts facts{{"file", path}};
    // Tested before the log is read, so that an empty log is told plainly as empty and not by
    // whatever the reader would make of it.
    if (statPath(path).info.st_size == 0) {
        facts.push_back({"unusable", QStringLiteral("empty")});
        return facts;
    }
    hive::TransactionLog log;
    try {
        log = hive::readTransactionLog(path);
    } catch (const hive::HiveDamage& damage) {
        // The reason is taken as it stands, unlike the SourceError message below, which may begin
        // with the path.
        facts.push_back({"unusable", damage.reason()});
        return facts;
    } catch (const SourceError& error) {
        // The message names the file, which the facts name already.
        QString reason = QString::fromStdString(error.what());
        // The 2 stands for the colon and the space: "/h/SYSTEM.LOG1: too short" becomes "too
        // short". A message that does not begin with the path is kept whole.
        if (reason.startsWith(path + QStringLiteral(": ")))
            reason.remove(0, path.size() + 2);
        facts.push_back({"unusable", reason});
        return facts;
    }
    facts.push_back({"format", log.format == hive::TransactionLog::Format::New
                                   ? QStringLiteral("new (log entries)")
                                   : QStringLiteral("old (dirty sectors)")});
    facts.push_back({"entries", std::uint64_t(log.entries.size())});
    // front and back need at least one entry. With a single entry both facts give the same number.
    if (!log.entries.empty()) {
        facts.push_back({"first_sequence", std::uint64_t(log.entries.front().sequence)});
        facts.push_back({"last_sequence", std::uint64_t(log.entries.back().sequence)});
    }
    // Damage does not make the log unusable here: the entries read are told above, and this adds
    // where and why reading stopped.
    if (log.damage)
        facts.push_back(
            {"damage",
             QStringLiteral("at offset %1: %2").arg(hex(log.damage->offset), log.damage->reason)});
    return facts;
}

// What a hive's base block says, what replay would apply, and what it holds.
InfoFacts describeHive(const SourceRequest& request, const WarningSink&) {
    // Only the first source is described, and the request must hold at least one. The sink is left
    // unnamed because the lines of the replay become a fact instead of warnings.
    const QString path = request.sources.front();
    const std::shared_ptr<const FileBytes> bytes = mapFile(path);
    InfoFacts facts;
    facts.push_back({"file_size", std::uint64_t(bytes->size())});
    // A file shorter than a base block skips these facts, as the view below would otherwise reach
    // past the mapped bytes.
    if (bytes->size() >= base::Size) {
        // The view borrows the mapped bytes, so it must not outlive them.
        const hive::ByteView block(reinterpret_cast<const unsigned char*>(bytes->data()),
                                   base::Size);
        facts.push_back({"format_version", QStringLiteral("%1.%2")
                                               .arg(block.u32(base::MajorVersion))
                                               .arg(block.u32(base::MinorVersion))});
        const std::uint32_t primary = block.u32(base::PrimarySequence);
        const std::uint32_t secondary = block.u32(base::SecondarySequence);
        facts.push_back({"primary_sequence", std::uint64_t(primary)});
        facts.push_back({"secondary_sequence", std::uint64_t(secondary)});
        // A writer raises the first number before it changes the hive and the second when it is
        // done. 8 and 8 is clean; 9 and 8 means a write was begun and not completed, which the
        // logs may make good.
        facts.push_back({"clean", primary == secondary});
        facts.push_back({"checksum_valid", hive::checksumMatches(block)});
        addTime(facts, "last_written", "filetime", block.u64(base::LastWritten));
        facts.push_back({"embedded_name", hive::embeddedName(block)});
        // The place is worked out from the embedded name and the file's own name together.
        facts.push_back(
            {"place", placeText(placeHive(hive::embeddedName(block), QFileInfo(path).fileName()))});
        facts.push_back({"bins_size", std::uint64_t(block.u32(base::BinsSize))});
    }
    // Listed even when the request does not ask for the logs to be applied.
    const QStringList logs = hive::findTransactionLogs(systemFiles(), path);
    facts.push_back({"logs", logs});
    // Replay tells what it applies and what it leaves out, as opening the hive does.
    QStringList replay;
    // Stays empty when replay is not asked for. The replay fact is then an empty list and the
    // numbers from addApplied are absent, which sets it apart from a replay that ran.
    std::optional<hive::AppliedReplay> applied;
    if (request.logs == hive::Logs::Apply)
        applied = hive::recoverHive(systemFiles(), path, bytes, [&](const QString& line) {
                      replay << line;
                  }).applied;
    facts.push_back({"replay", replay});
    if (applied)
        addApplied(facts, *applied);
    std::vector<InfoFacts> logFiles;
    for (const QString& log : logs)
        logFiles.push_back(logFacts(log));
    facts.push_back({"log_files", logFiles});
    // Replay has told what opening would; counting opens it once more, quietly.
    try {
        // The request is passed on unchanged, so the sources are opened with the same choice about
        // logs as above.
        const Counted counted = countTree(openSources(request, {}));
        facts.push_back({"keys", counted.keys + 1});
        facts.push_back({"values", counted.values});
    } catch (const SourceError& error) {
        // Caught here so that the facts already gathered are still returned. The counts are then
        // missing and the reason stands in their place.
        facts.push_back({"unusable", QString::fromStdString(error.what())});
    }
    return facts;
}

// The "#arch=" line of a Wine file's header, before its first key.
QString wineArchitecture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    while (!file.atEnd()) {
        // At most 4096 bytes are taken at a time, so a longer line arrives in parts, each tested
        // as if it were a line. Trimming removes the line end, which would otherwise become part
        // of the architecture.
        const QByteArray line = file.readLine(4096).trimmed();
        // The first key ends the header, so the rest of a large file is not read.
        if (line.startsWith('['))
            break;
        // Skips the six characters of the prefix: "#arch=win64" gives "win64".
        if (line.startsWith("#arch="))
            return QString::fromUtf8(line.mid(6));
    }
    // A file that cannot be opened and one without the line both give an empty string, which the
    // caller tells as it is.
    return {};
}

// A Wine prefix's files, the architecture each names, and its newest key time.
InfoFacts describeWinePrefix(const SourceRequest& request, const WarningSink& warn) {
    const Roots roots = openSources(request, warn);
    // Both maps go by the path that storedIn gives and are filled in one walk, which sorts the
    // merged keys back into their files.
    std::map<QString, std::uint64_t> newest;
    std::map<QString, std::uint64_t> keys;
    records::walkStoredKeys(roots,
                            [&](const records::StoredKey& stored) {
                                const QString file = stored.key.storedIn();
                                ++keys[file];
                                // A key without a time is counted but leaves newest alone, so a
                                // file whose keys have none gets no entry there.
                                if (const auto time = stored.key.lastWritten())
                                    newest[file] = std::max(newest[file], *time);
                            },
                            {});
    std::vector<InfoFacts> files;
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) {
        // This path is also the lookup key for both maps, so it must be spelled exactly as
        // storedIn spells it. Otherwise the count comes out as 0 and the time is left out.
        const QString file =
            QFileInfo(request.sources.front()).filePath() + u'/' + QLatin1String(name);
        if (!QFileInfo::exists(file))
            continue;
        InfoFacts facts{{"file", file}, {"arch", wineArchitecture(file)}};
        facts.push_back({"keys", keys[file]});
        // Asked with count because indexing would add an entry of 0, which would then be told as a
        // time.
        if (newest.count(file))
            addTime(facts, "newest_key_time", "newest_filetime", newest[file]);
        files.push_back(std::move(facts));
    }
    return {{"files", files}};
}

// Takes the path below the local machine root, without the root's name. The result may be null and
// callers test it.
std::shared_ptr<Key> machineKey(const Roots& roots, const QString& path) {
    return findKeyPath(roots[std::size_t(Root::LocalMachine)], path);
}

// A missing key gives an empty string, which callers take to mean that there is nothing to tell.
QString machineString(const Roots& roots, const QString& path, QStringView name) {
    const auto key = machineKey(roots, path);
    return key ? stringValue(*key, name) : QString();
}

// What Windows records about itself, its hives and where each shows, and its profiles.
InfoFacts describeInstallation(const SourceRequest& request, const WarningSink& warn) {
    const Roots roots = openSources(request, warn);
    InfoFacts facts;
    const QString version = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"_qs;
    for (const auto& [fact, name] :
         {std::pair{"product_name", u"ProductName"},
          std::pair{"display_version", u"DisplayVersion"}, std::pair{"release_id", u"ReleaseId"},
          std::pair{"current_build", u"CurrentBuild"}, std::pair{"edition", u"EditionID"}}) {
        const QString text = machineString(roots, version, name);
        if (!text.isEmpty())
            facts.push_back({fact, text});
    }
    // The revision is stored as a number, so it cannot go through the loop of strings above.
    if (const auto key = machineKey(roots, version))
        if (const auto ubr = dwordValue(*key, u"UBR"))
            facts.push_back({"update_build_revision", std::uint64_t(*ubr)});
    const QString control = u"SYSTEM\\CurrentControlSet\\Control"_qs;
    const QString computer =
        machineString(roots, control + u"\\ComputerName\\ComputerName"_qs, u"ComputerName");
    if (!computer.isEmpty())
        facts.push_back({"computer_name", computer});
    // Padded to three digits as the control sets are named: 1 gives ControlSet001 and 12 gives
    // ControlSet012.
    if (const auto select = machineKey(roots, u"SYSTEM\\Select"_qs))
        if (const auto current = dwordValue(*select, u"Current"))
            facts.push_back(
                {"current_control_set",
                 QStringLiteral("ControlSet%1").arg(*current, 3, 10, QLatin1Char('0'))});
    // The stored time must be exactly 8 bytes long, since the loop below reads indexes 7 to 0.
    // Data of any other length is passed over.
    if (const auto windows = machineKey(roots, control + u"\\Windows"_qs))
        if (const auto shutdown = windows->findValue(u"ShutdownTime"))
            if (const Value value = windows->value(*shutdown); value.data.size() == 8) {
                std::uint64_t filetime = 0;
                // The bytes are stored lowest first, so the loop starts at the last one: 01 02
                // followed by six zeros gives 0x0201, or 513. The cast keeps a byte of 0x80 or
                // more from spreading a sign into the bits above it.
                for (int i = 7; i >= 0; --i)
                    filetime = filetime << 8 | std::uint8_t(value.data[i]);
                addTime(facts, "last_shutdown", "last_shutdown_filetime", filetime);
            }
    const QString zone = control + u"\\TimeZoneInformation"_qs;
    QString timeZone = machineString(roots, zone, u"TimeZoneKeyName");
    // The standard name serves only when the key name is missing or empty.
    if (timeZone.isEmpty())
        timeZone = machineString(roots, zone, u"StandardName");
    if (!timeZone.isEmpty())
        facts.push_back({"time_zone", timeZone});

    std::vector<InfoFacts> hives;
    // Under these two roots, a direct subkey that names the file it is stored in is told as a
    // hive's place; one that names none is left out.
    for (const Root root : {Root::LocalMachine, Root::Users}) {
        const auto& top = roots[std::size_t(root)];
        for (std::size_t i = 0; top && i < top->subkeyCount(); ++i) {
            const QString file = top->subkey(i)->storedIn();
            if (!file.isEmpty())
                hives.push_back(
                    {{"place", QLatin1String(rootName(root)) + u'\\' + top->subkeyName(i)},
                     {"file", file}});
        }
    }
    facts.push_back({"hives", hives});

    std::vector<InfoFacts> profiles;
    const auto list = machineKey(roots, version + u"\\ProfileList"_qs);
    const auto& users = roots[std::size_t(Root::Users)];
    const auto& currentUser = roots[std::size_t(Root::CurrentUser)];
    // Without a profile list the loop does not run, and the fact below is an empty list.
    for (std::size_t i = 0; list && i < list->subkeyCount(); ++i) {
        const QString sid = list->subkeyName(i);
        const QString folder = stringValue(*list->subkey(i), u"ProfileImagePath");
        // The user name is the last part of the profile folder, not the account's own name:
        // C:\Users\guest gives guest.
        InfoFacts profile{
            {"sid", sid}, {"folder", folder}, {"user_name", folder.section(u'\\', -1)}};
        // A profile counts as loaded when the users root has a subkey named by its SID.
        const auto shown = users ? users->findSubkey(sid) : std::nullopt;
        profile.push_back({"loaded", bool(shown)});
        // Compares identities, since the same key can be reached through both roots. The order of
        // the tests matters: shown is set only when users is not null, and currentUser is tested
        // before it is used.
        profile.push_back(
            {"current_user",
             shown && currentUser && users->subkey(*shown)->identity() == currentUser->identity()});
        profiles.push_back(std::move(profile));
    }
    facts.push_back({"profiles", profiles});
    return facts;
}

// A disk image's container and partition table, and each volume: its file system or why none is
// read, the facts of its Windows installation (as or, with --snapshot, as that shadow copy kept
// it) and its shadow copies with their creation times.
InfoFacts describeImage(const SourceRequest& request, const WarningSink& warn) {
    const ImageSummary summary = summariseImage(request.sources.front());
    InfoFacts facts{{"format", summary.format},
                    {"size", std::uint64_t(summary.size)},
                    {"partition_table",
                     summary.partitionTable.isEmpty() ? u"none"_qs : summary.partitionTable}};
    if (!summary.notes.isEmpty())
        facts.push_back({"notes", summary.notes});
    // Only the snapshot of the first choice is used below. Its volume does not narrow the list, so
    // every volume is described.
    const ImageChoice asked = request.choices.empty() ? ImageChoice{} : request.choices.front();
    std::vector<InfoFacts> volumes;
    for (const VolumeSummary& described : summary.volumes) {
        const image::Volume& volume = described.volume;
        InfoFacts told{{"volume", std::uint64_t(volume.number)},
                       {"offset", std::uint64_t(volume.offset)},
                       {"size", std::uint64_t(volume.size)},
                       {"description", volume.description}};
        // A volume has either a problem or a file system in its facts, never both.
        if (volume.fileSystem.isEmpty())
            told.push_back({"problem", volume.problem});
        else
            told.push_back({"file_system", volume.fileSystem});
        told.push_back({"windows_installation", described.installation});
        if (described.installation) {
            SourceRequest installation = request;
            // Points a copy of the request at this volume and keeps the snapshot asked for, so the
            // same snapshot number is used for each volume with an installation.
            installation.choices = {ImageChoice{volume.number, asked.snapshot}};
            // The installation's facts are moved in beside the volume's own, not nested below
            // them.
            for (InfoFact& fact : describeInstallation(installation, warn))
                told.push_back(std::move(fact));
        }
        std::vector<InfoFacts> snapshots;
        // Snapshots are numbered from 1 in the order the volume lists them, and their times are
        // given in UTC.
        for (std::size_t i = 0; i < volume.snapshots.size(); ++i)
            snapshots.push_back(
                {{"snapshot", std::uint64_t(i + 1)},
                 {"created", volume.snapshots[i].toUTC().toString(Qt::ISODateWithMs)}});
        told.push_back({"snapshots", snapshots});
        volumes.push_back(std::move(told));
    }
    facts.push_back({"volumes", volumes});
    return facts;
}

// An export's encoding, header and what it holds.
InfoFacts describeExport(const SourceRequest& request, const WarningSink& warn) {
    QFile file(request.sources.front());
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(256);
    // FF FE is the byte order mark of UTF-16LE and is cut off before decoding. Anything that does
    // not begin with it is told as UTF-8.
    const bool utf16 = head.startsWith("\xff\xfe");
    const QString text =
        utf16 ? utf16le::text(QByteArrayView(head).sliced(2)) : QString::fromUtf8(head);
    const Counted counted = countTree(openSources(request, warn));
    // The header is the first line, and trimming drops the carriage return that a Windows line end
    // leaves on it.
    return {{"encoding", utf16 ? u"UTF-16LE"_qs : u"UTF-8"_qs},
            {"header", text.section(u'\n', 0, 0).trimmed()},
            {"keys", counted.keys},
            {"values", counted.values}};
}

} // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. A new kind of source needs a row here to be described.
const std::vector<KindDescriber>& sourceDescribers() {
    static const std::vector<KindDescriber> describers = {
        {SourceKind::Hive, "hive", describeHive},
        {SourceKind::WinePrefix, "wine prefix", describeWinePrefix},
        {SourceKind::WindowsInstallation, "windows installation", describeInstallation},
        {SourceKind::Export, "export", describeExport},
        {SourceKind::DiskImage, "disk image", describeImage},
    };
    return describers;
}

} // namespace quernix
