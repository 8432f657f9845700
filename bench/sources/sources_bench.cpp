// Prints how fast the sources open: a Windows installation made of large hives (open and list
// the root of HKEY_LOCAL_MACHINE: the first view), a 100 MB UTF-16 registry export (load
// time and peak memory), and files whose one name is 50 MB long, past what a registry holds.
// The data is generated at run time, each set in a child process so that its memory does not
// count. Not run by ctest.
#include "bench_installation.h"
#include "registry/regfile/reg_file.h"
#include "registry/sources/open_sources.h"
#include "registry/wine/wine_prefix.h"
#include "tests/support/hivex_hive.h"
#include "tests/support/utf16.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace quernix;
using namespace quernix::testing;

// 104857600 bytes, the size at which writeExport() stops adding keys.
constexpr qint64 ExportSize = 100 * 1024 * 1024;

// Resident memory now and its peak, in bytes, from /proc/self/status.
qint64 statusField(const char* field) {
    // Finds the line that starts with the field's name, colon included, and reads the number after
    // it. The kernel gives kB, so "VmRSS:    2048 kB" becomes 2097152; std::stoll skips the blanks
    // before the number and stops at the unit.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::strlen(field))) * 1024;
    // Reached when no line starts with the field.
    return -1;
}
qint64 residentNow() {
    return statusField("VmRSS:");
}
// VmHWM is the high-water mark of resident memory since the process began or since the last
// resetPeak().
qint64 residentPeak() {
    return statusField("VmHWM:");
}
// Lets the peak start again from what is resident now.
void resetPeak() {
    // On Linux, writing 5 here sets VmHWM back to the current resident size. The temporary stream
    // is flushed and closed at the end of the statement, so the reset is done before the function
    // returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

double mib(qint64 bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

// Forks without exec, runs the work in the copy and waits for it. Whatever the work allocates goes
// away with the child, so the parent's resident size and peak stay as they were; results can come
// back through files or printed text, not through variables.
void inChild(const std::function<void()>& work) {
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        work();
        // _exit does not flush stdio, so the child's own output must go out first. The child must
        // end here: returning would carry on with the benchmark in a second process and remove the
        // temporary folder the parent still uses.
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A std::exit(1) inside the work, as when a file cannot be opened, arrives here and stops the
    // benchmark.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "generating the data failed\n");
        std::exit(1);
    }
}

// An export as regedit writes one, long hex data wrapped at 80 columns, UTF-16LE, until it
// reaches `size` bytes.
void writeExport(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::exit(1);
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");
    // Builds one value line and wraps it after a comma once the column passes 76. For
    // "Settings"=hex: the text before the data takes 15 columns and each byte 3, so the first line
    // holds 21 bytes (column 78), the next 25 (2 + 75 = 77) and the last 2 of the 48.
    const auto hexLine = [](QString name, const QString& prefix, QByteArray bytes) {
        QString line = u'"' + name + u"\"="_qs + prefix;
        qsizetype column = line.size();
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const QString byte = QString::number(quint8(bytes[i]), 16).rightJustified(2, u'0');
            line += byte;
            column += 2;
            // The last byte gets no comma, and so no line break can follow it.
            if (i + 1 < bytes.size()) {
                line += u',';
                ++column;
                if (column > 76) {
                    line += u"\\\r\n  "_qs;
                    column = 2;
                }
            }
        }
        return line + u"\r\n"_qs;
    };
    // The UTF-16LE byte order mark, written raw ahead of the encoded text.
    file.write("\xFF\xFE", 2);
    for (int key = 0; file.size() < size; ++key) {
        // A hundred keys to a product and a hundred products to a vendor: key 12345 goes to
        // Vendor001\Product023\Key012345.
        text += u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bulk\\Vendor%1\\Product%2\\Key%3]\r\n"_qs
                    .arg(key / 10000, 3, 10, QChar(u'0'))
                    .arg(key / 100 % 100, 3, 10, QChar(u'0'))
                    .arg(key, 6, 10, QChar(u'0'));
        text += u"@=\"Default value of key %1\"\r\n"_qs.arg(key);
        // Inside a string of an export, quotes and backslashes are escaped by a backslash, and the
        // C++ literal escapes each of those again.
        text +=
            u"\"DisplayName\"=\"Product \\\"%1\\\" by a vendor, C:\\\\Program Files\"\r\n"_qs.arg(
                key);
        // Eight hex digits, padded with zeros: key 255 gives dword:000000ff.
        text += u"\"InstallDate\"=dword:%1\r\n"_qs.arg(key, 8, 16, QChar(u'0'));
        QByteArray blob(48, '\0');
        // The cast keeps the low eight bits, so the bytes run upward from a start that differs
        // between neighbouring keys.
        for (qsizetype i = 0; i < blob.size(); ++i)
            blob[i] = char(key * 7 + i);
        text += hexLine(u"Settings"_qs, u"hex:"_qs, blob);
        // arg() replaces %1 alone; %ProgramFiles% has no digit after its percent signs and stays
        // as it is.
        const QString path = u"%ProgramFiles%\\Vendor\\Product%1\\bin"_qs.arg(key);
        // hex(2) is an expandable string, whose data an export spells out as the bytes of its
        // UTF-16 text.
        text += hexLine(u"Path"_qs, u"hex(2):"_qs, testing::utf16z(path));
        text += u"\r\n"_qs;
        // Flushes in chunks of about 2 MiB once encoded, so the export is never held whole in
        // memory. The file grows only here, and the loop tests its size, so the result passes
        // `size` by about one chunk at most.
        if (text.size() > 1 << 20) {
            file.write(testing::utf16(text));
            text.clear();
        }
    }
    file.write(testing::utf16(text));
}

// Totals of one walk; bytes counts the values' data, not their names.
struct Walk {
    std::size_t keys = 0;
    std::size_t values = 0;
    qint64 bytes = 0;
};

// Every key and every value's data, depth first, without recursion.
Walk walk(const std::shared_ptr<Key>& root) {
    Walk walked;
    // The root must not be null. It is counted as a key itself, so a root without subkeys gives 1.
    std::vector<std::shared_ptr<Key>> pending{root};
    while (!pending.empty()) {
        // Taken out before the pop, so the key stays alive while its subkeys are pushed and the
        // list's storage may move.
        auto key = std::move(pending.back());
        pending.pop_back();
        ++walked.keys;
        for (std::size_t i = 0; i < key->valueCount(); ++i) {
            walked.bytes += key->value(i).data.size();
            ++walked.values;
        }
        for (std::size_t i = 0; i < key->subkeyCount(); ++i)
            pending.push_back(key->subkey(i));
    }
    return walked;
}

void benchExport(const QString& dir) {
    const QString path = dir + u"/bulk.reg"_qs;
    // Generating in a child keeps the text buffers of the writer out of the resident size measured
    // below.
    inChild([&] { writeExport(path, ExportSize); });
    const qint64 size = QFileInfo(path).size();
    // The peak is reset before the baseline is read, so both describe the moment just before
    // loading.
    resetPeak();
    const qint64 before = residentNow();
    QElapsedTimer timer;
    timer.start();
    Roots roots = regfile::openFile(path, [](const QString&) {});
    const qint64 loadNs = timer.nsecsElapsed();
    // Read before the walk, whose own allocations would otherwise count as part of loading.
    const qint64 peak = residentPeak();
    timer.restart();
    const Walk walked = walk(roots[static_cast<std::size_t>(Root::LocalMachine)]);
    const qint64 walkNs = timer.nsecsElapsed();
    // The ratio uses the whole peak, with the memory held before loading included: a peak of 150
    // MiB for a 100 MiB file prints 1.50 even if 10 MiB were there before.
    std::printf("export, UTF-16, %.1f MiB: load %.1f ms (target 300 ms); peak resident %.1f MiB "
                "= %.2f x the file (target 2), of which %.1f MiB before loading\n",
                mib(size), loadNs / 1e6, mib(peak), double(peak) / double(size), mib(before));
    std::printf("  full walk: %zu keys, %zu values, %.1f MiB of data in %.1f ms\n", walked.keys,
                walked.values, mib(walked.bytes), walkNs / 1e6);
}

// Counted in bytes of the file, so a UTF-16 name has half as many characters as a UTF-8 one.
constexpr qint64 LongNameBytes = 50 * 1024 * 1024;

struct LongName {
    const char* label;
    // Also picks the way to open it: system.reg is opened as a Wine prefix through its folder,
    // other names as an export.
    QString file;
    QByteArray before; // the text before the long name
    QByteArray after;  // and after it
    // When set, the three parts, given as ASCII, are widened to two bytes a character and a byte
    // order mark goes first.
    bool utf16;
};

// A Wine file or an export whose one key or value name is LongNameBytes long: opening it leaves
// that name out, and should cost little more than mapping the file.
void benchLongName(const QString& dir, const LongName& name) {
    const QString path = dir + u'/' + name.file;
    // One child writes the file and a second opens it, so neither the 50 MiB of text nor the
    // memory of an earlier case reaches the figures.
    inChild([&] {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::exit(1);
        // Puts a zero byte after each ASCII byte, which is UTF-16LE for such text: n becomes 6E
        // 00.
        const auto text = [&](const QByteArray& ascii) {
            if (!name.utf16)
                return ascii;
            QByteArray wide(ascii.size() * 2, '\0');
            for (qsizetype i = 0; i < ascii.size(); ++i)
                wide[2 * i] = ascii[i];
            return wide;
        };
        file.write(name.utf16 ? QByteArray("\xff\xfe") : QByteArray());
        file.write(text(name.before));
        // 26214400 characters in UTF-16 or 52428800 in one-byte text: the same 50 MiB in the file
        // either way.
        file.write(text(QByteArray(LongNameBytes / (name.utf16 ? 2 : 1), 'n')));
        file.write(text(name.after));
    });
    inChild([&] {
        const qint64 size = QFileInfo(path).size();
        resetPeak();
        const qint64 before = residentNow();
        std::size_t warnings = 0;
        const WarningSink count = [&](const QString&) { ++warnings; };
        QElapsedTimer timer;
        timer.start();
        Roots roots = name.file == u"system.reg"_qs ? wine::openPrefix(dir, count)
                                                    : regfile::openFile(path, count);
        const qint64 openNs = timer.nsecsElapsed();
        const auto& machine = roots[static_cast<std::size_t>(Root::LocalMachine)];
        // The root may be absent once the long name is left out, and walk() needs a key. The count
        // includes HKEY_LOCAL_MACHINE itself, so 1 means that nothing is shown below it.
        const std::size_t keys = machine ? walk(machine).keys : 0;
        // The peak is read here, after the walk, and so covers opening and walking, while the time
        // covers opening alone.
        std::printf("%s, %.0f MiB file: open %.1f ms; peak resident %.1f MiB above the %.1f MiB "
                    "before; %zu keys shown, %zu warnings\n",
                    name.label, mib(size), openNs / 1e6, mib(residentPeak() - before), mib(before),
                    keys, warnings);
    });
    // Frees the disk space before the next case, which may use the same file name.
    QFile::remove(path);
}

void benchLongNames(const QString& dir) {
    const QByteArray wine = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n";
    const QByteArray regedit = "Windows Registry Editor Version 5.00\r\n\r\n";
    // In each entry the two texts close around the long run of n, so that the line is well formed
    // apart from its length. The doubled backslash after Software is the Wine format's escape for
    // one separator.
    const LongName names[] = {
        {"Wine file, 50 MB key name", u"system.reg"_qs, wine + "[Software\\\\",
         "] 0\n\"v\"=\"x\"\n", false},
        {"Wine file, 50 MB value name", u"system.reg"_qs, wine + "[Software] 0\n\"", "\"=\"x\"\n",
         false},
        {"UTF-16 export, 50 MB key name", u"long.reg"_qs,
         regedit + "[HKEY_LOCAL_MACHINE\\Software\\", "]\r\n\"v\"=\"x\"\r\n", true},
        {"UTF-16 export, 50 MB value name", u"long.reg"_qs,
         regedit + "[HKEY_LOCAL_MACHINE\\Software]\r\n\"", "\"=\"x\"\r\n", true},
        {"UTF-8 export, 50 MB key name", u"long.reg"_qs,
         regedit + "[HKEY_LOCAL_MACHINE\\Software\\", "]\r\n\"v\"=\"x\"\r\n", false},
    };
    for (const LongName& name : names)
        benchLongName(dir, name);
}

qint64 folderSize(const QString& dir) {
    qint64 size = 0;
    // Without NoDotAndDotDot the recursion would enter the folder itself again and never end.
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        size += info.isDir() ? folderSize(info.filePath()) : info.size();
    return size;
}

void benchInstallation(const QString& dir, int bulkKeys) {
    const QString root = dir + u"/windows"_qs;
    QElapsedTimer timer;
    timer.start();
    // hivex builds the hives in a child, so its memory stays out of the peak printed at the end.
    inChild([&] { bench::writeBenchInstallation(root, bulkKeys); });
    std::printf("installation: %d bulk keys, %.1f MiB of hives, made by hivex in %.1f s\n",
                bulkKeys, mib(folderSize(root)), timer.nsecsElapsed() / 1e9);
    // Drops the peak left by the export benchmark, which ran in this same process.
    resetPeak();
    timer.restart();
    SourceRequest request;
    // The folder alone is named; openSources() has to find the hives inside it, and that search is
    // part of the time measured.
    request.sources = {root};
    Roots roots = openSources(request, [](const QString&) {});
    auto& machine = *rootOf(roots, Root::LocalMachine);
    QStringList names;
    for (std::size_t i = 0; i < machine.subkeyCount(); ++i)
        names << machine.subkeyName(i);
    // Taken after the names are listed, because the first view needs both the open roots and the
    // names below HKEY_LOCAL_MACHINE.
    const qint64 firstView = timer.nsecsElapsed();
    timer.restart();
    auto& classes = *rootOf(roots, Root::ClassesRoot);
    std::size_t classCount = classes.subkeyCount();
    // The names are fetched and dropped: asking for them is the work being timed.
    for (std::size_t i = 0; i < classCount; ++i)
        classes.subkeyName(i);
    const qint64 classesNs = timer.nsecsElapsed();
    std::printf("  first view (open, list HKEY_LOCAL_MACHINE: %s): %.2f ms (target 50 ms)\n",
                qPrintable(names.join(u", ")), firstView / 1e6);
    std::printf(
        "  HKEY_CLASSES_ROOT listed (%zu merged classes): %.2f ms; peak resident %.1f MiB\n",
        classCount, classesNs / 1e6, mib(residentPeak()));
}

} // namespace

// Usage: sources_bench [BULK_KEYS]: the installation's SOFTWARE hive holds BULK_KEYS keys
// (100000 unless given; 0 leaves the installation out).
int main(int argc, char** argv) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // Text that is not a number gives 0 from atoi, and so leaves the installation out.
    const int bulkKeys = argc > 1 ? std::atoi(argv[1]) : 100000;
    benchExport(dir.path());
    benchLongNames(dir.path());
    if (bulkKeys > 0)
        benchInstallation(dir.path(), bulkKeys);
    return 0;
}
