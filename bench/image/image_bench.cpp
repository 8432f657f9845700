// Prints the first view (open, list HKEY_LOCAL_MACHINE; and the program's window, from its start
// until first drawn, on the offscreen platform and on an X display where there is one) and
// quernix export of a large Windows
// installation from its folder and from an E01 and a VMDK image of it, the images' times as a
// ratio to the folder's (target 1.5 at most), and virt-win-reg's export of its SOFTWARE hive
// beside quernix's where libguestfs runs. Each figure is the median of several runs, each in a
// process of its own. Not run by ctest.
#include "bench_installation.h"
#include "child_run.h"
#include "registry/image/image_module.h"
#include "registry/sources/open_sources.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quernix;

// Runs of a few hundred milliseconds on a shared machine swing by a tenth from one to the next.
constexpr int Runs = 11;

struct View {
    double ms = -1;
    double cpuMs = -1; // of every thread
    double peakMiB = 0;
};

double processCpuMs() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
}

double monotonicMs() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
}

// An X display for the window: $DISPLAY, else one of an Xvfb started here and stopped with
// this; empty when there is neither.
class XDisplay {
public:
    XDisplay() : name_(qEnvironmentVariable("DISPLAY")) {
        if (!name_.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        // Xvfb picks a free display and writes its number to the descriptor named.
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (server_.waitForReadyRead(10000) && server_.canReadLine())
            name_ = u':' + QString::fromLatin1(server_.readLine().trimmed());
    }
    const QString& name() const { return name_; }

private:
    QString name_;
    QProcess server_;
};

// The window's first view as the program gives it: from its start until its window is first
// drawn and flushed, which Qt's painting log tells at a time of the same clock, to the
// millisecond. On the offscreen platform when `display` is empty, else on that X display, as a
// desktop shows it.
double windowFirstView(const QString& source, const QString& display) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("qt.widgets.painting=true"));
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
                       QStringLiteral("%{time boot} %{message}"));
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setReadChannel(QProcess::StandardError);
    const double start = monotonicMs();
    program.start(QStringLiteral(QUERNIX_PROGRAM), {source});
    double shown = -1;
    while (shown < 0 && program.waitForReadyRead(60000))
        while (shown < 0 && program.canReadLine()) {
            const QByteArray line = program.readLine();
            if (line.contains("Flushing top level"))
                shown = line.trimmed().split(' ').front().toDouble() * 1e3 - start;
        }
    program.kill();
    program.waitForFinished();
    return shown;
}

// The first view in a child of its own, so that no run finds another's pages cached by us.
View firstView(const QString& source) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = processCpuMs();
        SourceRequest request;
        request.sources = {source};
        Roots roots = openSources(request, [](const QString&) {});
        Key& machine = *rootOf(roots, Root::LocalMachine);
        for (std::size_t i = 0; i < machine.subkeyCount(); ++i)
            machine.subkeyName(i);
        const double ms[2] = {timer.nsecsElapsed() / 1e6, processCpuMs() - cpuBefore};
        const ssize_t written = write(pipeEnds[1], ms, sizeof ms);
        _exit(written == sizeof ms ? 0 : 1);
    }
    close(pipeEnds[1]);
    View view;
    double ms[2];
    if (read(pipeEnds[0], ms, sizeof ms) == sizeof ms) {
        view.ms = ms[0];
        view.cpuMs = ms[1];
    }
    close(pipeEnds[0]);
    rusage usage{};
    wait4(child, nullptr, 0, &usage);
    view.peakMiB = double(usage.ru_maxrss) / 1024;
    return view;
}

// One measure's runs of one source, and each run's ratio to the folder's run of the same round.
// Where only the wall time is taken, the CPU time and peak memory are left empty.
struct Timed {
    std::vector<double> ms, ratios, cpuMs, cpuRatios;
    double peakMiB = 0;

    void add(double wall, const Timed& folder) {
        ms.push_back(wall);
        ratios.push_back(wall / folder.ms.back());
    }
    void add(double wall, double cpu, double peak, const Timed& folder) {
        add(wall, folder);
        cpuMs.push_back(cpu);
        peakMiB = std::max(peakMiB, peak);
        cpuRatios.push_back(cpu / folder.cpuMs.back());
    }
};

struct Figures {
    QString name;
    QString path;
    Timed listed, shown, shownOnX, exported, exportedToNull, exportedToFile;
    double exportMB = 0;
};

// Each round measures every source in turn, so that the ratios pair runs made under the same
// load of the machine. The export is timed through a pipe, to /dev/null (where the reading
// weighs most) and into `outputFile`, removed after each run.
void measure(std::vector<Figures>& sources, const QString& display, const QString& outputFile) {
    for (int round = 0; round < Runs; ++round)
        for (Figures& source : sources) {
            const Figures& folder = sources.front();
            const View listed = firstView(source.path);
            source.listed.add(listed.ms, listed.cpuMs, listed.peakMiB, folder.listed);
            source.shown.add(windowFirstView(source.path, {}), folder.shown);
            if (!display.isEmpty())
                source.shownOnX.add(windowFirstView(source.path, display), folder.shownOnX);
            // The notes every run gives (the user chosen as HKEY_CURRENT_USER) are not shown.
            const bench::ChildRun exported = bench::runCounted(
                {QUERNIX_PROGRAM, "export", source.path.toLocal8Bit()}, "/dev/null");
            source.exported.add(exported.ms, exported.cpuMs, exported.peakKiB / 1024.0,
                                folder.exported);
            source.exportMB = double(exported.outputBytes) / 1e6;
            const bench::ChildRun toNull =
                bench::runChild({QUERNIX_PROGRAM, "export", source.path.toLocal8Bit()}, "/dev/null",
                                nullptr, "/dev/null");
            source.exportedToNull.add(toNull.ms, toNull.cpuMs, toNull.peakKiB / 1024.0,
                                      folder.exportedToNull);
            const bench::ChildRun toFile =
                bench::runChild({QUERNIX_PROGRAM, "export", "-o", outputFile.toLocal8Bit(),
                                 source.path.toLocal8Bit()},
                                "/dev/null", nullptr, "/dev/null");
            QFile::remove(outputFile);
            source.exportedToFile.add(toFile.ms, toFile.cpuMs, toFile.peakKiB / 1024.0,
                                      folder.exportedToFile);
        }
}

// libguestfs tells a Windows system folder by its cmd.exe, and the system's architecture by that
// file's PE header: the headers of an x86-64 console program, with nothing in it.
void writeCommandInterpreter(const QString& path) {
    QByteArray header(1024, '\0');
    const auto put16 = [&](int at, quint16 value) { qToLittleEndian(value, header.data() + at); };
    const auto put32 = [&](int at, quint32 value) { qToLittleEndian(value, header.data() + at); };
    constexpr int Pe = 0x80;
    header.replace(0, 2, "MZ");
    put32(0x3c, Pe);
    header.replace(Pe, 4, QByteArray("PE\0\0", 4));
    put16(Pe + 4, 0x8664);  // machine: x86-64
    put16(Pe + 20, 0xf0);   // size of the optional header
    put16(Pe + 22, 0x22);   // an executable, large addresses
    put16(Pe + 24, 0x20b);  // PE32+
    put16(Pe + 24 + 68, 3); // the console subsystem
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(header);
}

qint64 folderSize(const QString& dir) {
    qint64 size = 0;
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        size += info.isDir() ? folderSize(info.filePath()) : info.size();
    return size;
}

// virt-win-reg's export of HKLM\SOFTWARE from `image` beside quernix's, or why it cannot run.
void compareWithVirtWinReg(const QString& image) {
    constexpr int VirtWinRegSeconds = 300;
    constexpr int TimedOut = 124; // timeout's status
    if (QStandardPaths::findExecutable(QStringLiteral("virt-win-reg")).isEmpty()) {
        std::printf("virt-win-reg: not installed (Debian libguestfs-tools)\n");
        return;
    }
    std::vector<double> theirs;
    std::vector<double> ours;
    for (int run = 0; run < 3; ++run) {
        // Its appliance can hang at boot where KVM runs nested.
        const bench::ChildRun virt =
            bench::runChild({"timeout", QByteArray::number(VirtWinRegSeconds), "virt-win-reg",
                             image.toLocal8Bit(), "HKLM\\SOFTWARE"},
                            "/dev/null", nullptr, "/tmp/quernix-image-bench-virt-win-reg.err");
        if (WEXITSTATUS(virt.status) == TimedOut) {
            std::printf("virt-win-reg did not finish in %d s (where its appliance hangs under "
                        "KVM, LIBGUESTFS_BACKEND_SETTINGS=force_tcg runs it without)\n",
                        VirtWinRegSeconds);
            return;
        }
        if (virt.status != 0) {
            QFile error(QStringLiteral("/tmp/quernix-image-bench-virt-win-reg.err"));
            error.open(QIODevice::ReadOnly);
            std::printf("virt-win-reg does not run here (status %d): %s\n",
                        WEXITSTATUS(virt.status),
                        error.readAll().trimmed().replace('\n', " | ").constData());
            return;
        }
        theirs.push_back(virt.ms);
        ours.push_back(bench::runChild({QUERNIX_PROGRAM, "export", "--key", "HKLM\\SOFTWARE",
                                        image.toLocal8Bit()},
                                       "/dev/null", nullptr, "/dev/null")
                           .ms);
    }
    std::printf("HKLM\\SOFTWARE exported from %s: virt-win-reg %.0f ms, quernix export --key "
                "%.0f ms: quernix %.1f times as fast\n",
                qPrintable(QFileInfo(image).fileName()), bench::median(theirs), bench::median(ours),
                bench::median(theirs) / bench::median(ours));
}

} // namespace

// Usage: image_bench [--in DIR] [--without-virt-win-reg] [BULK_KEYS]: the installation's SOFTWARE
// hive holds BULK_KEYS keys (40000 unless given). With --in, the installation and its images are
// made in DIR unless it holds them from an earlier run, and kept there.
int main(int argc, char** argv) {
    image::setImageModuleFinder([] { return QStringLiteral(QUERNIX_IMAGE_MODULE); });
    QString kept;
    bool skipVirtWinReg = false;
    int bulkKeys = 40000;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--in" && i + 1 < argc)
            kept = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--without-virt-win-reg")
            skipVirtWinReg = true;
        else
            bulkKeys = std::atoi(argv[i]);
    }
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/quernix-image-bench-XXXXXX"));
    if (!scratch.isValid())
        return 1;
    const QDir dir(kept.isEmpty() ? scratch.path() : kept);
    const QString folder = dir.filePath(QStringLiteral("folder"));
    const QString images = dir.filePath(QStringLiteral("images"));
    const bool made = QFileInfo::exists(images + QStringLiteral("/sparse.vmdk"));
    QElapsedTimer timer;
    timer.start();
    if (!made) {
        bench::writeBenchInstallation(folder, bulkKeys);
        writeCommandInterpreter(folder + QStringLiteral("/Windows/System32/cmd.exe"));
    }
    const double hivesMiB = double(folderSize(folder)) / (1024 * 1024);
    if (!made) {
        QProcess make;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUERNIX_TEST_VOLUME_MIB"),
                           QString::number(int(hivesMiB * 1.3) + 32));
        make.setProcessEnvironment(environment);
        make.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        make.start(QStringLiteral("bash"),
                   {QStringLiteral(QUERNIX_MAKE_TEST_IMAGES), folder, images});
        if (!make.waitForFinished(-1) || make.exitCode() != 0) {
            std::printf("the images cannot be made here (status %d)\n", make.exitCode());
            return 1;
        }
    }
    std::printf("installation: %.1f MiB of hives; images %s in %.1f s\n", hivesMiB,
                made ? "found" : "made", timer.nsecsElapsed() / 1e9);

    std::printf("load average before: %s\n", bench::loadAverage().c_str());
    std::vector<Figures> sources(3);
    sources[0].name = QStringLiteral("folder");
    sources[0].path = folder;
    for (std::size_t i = 1; i < sources.size(); ++i) {
        sources[i].name = QLatin1String(i == 1 ? "disk.E01" : "sparse.vmdk");
        sources[i].path = images + u'/' + sources[i].name;
    }
    const XDisplay display;
    std::printf("X display for the window: %s\n", display.name().isEmpty()
                                                      ? "none (neither $DISPLAY nor Xvfb)"
                                                      : qPrintable(display.name()));
    measure(sources, display.name(), scratch.filePath(QStringLiteral("export.reg")));
    std::printf("load average after:  %s\n", bench::loadAverage().c_str());
    const auto print = [&sources](const char* what, const Figures& source, const Timed& timed) {
        const bool cpu = !timed.cpuMs.empty();
        std::printf("%-12s %-30s %7.1f ms", qPrintable(source.name), what, bench::median(timed.ms));
        if (cpu)
            std::printf(" (CPU %7.1f ms, peak %3.0f MiB)", bench::median(timed.cpuMs),
                        timed.peakMiB);
        if (&source != &sources.front()) {
            std::printf("   ratio to the folder %.2f", bench::median(timed.ratios));
            if (cpu)
                std::printf(" (CPU %.2f)", bench::median(timed.cpuRatios));
        }
        std::printf("\n");
    };
    std::printf("medians of %d rounds; ratios: medians of each round's ratio (target <= 1.5)\n",
                Runs);
    for (const Figures& source : sources) {
        print("first view (open, list HKLM)", source, source.listed);
        print("window first view, offscreen", source, source.shown);
        if (!source.shownOnX.ms.empty())
            print("window first view, X display", source, source.shownOnX);
        print("export through a pipe", source, source.exported);
        print("export > /dev/null", source, source.exportedToNull);
        print("export -o FILE", source, source.exportedToFile);
        std::printf("%-12s export of %.1f MB\n", "", source.exportMB);
    }
    std::fflush(stdout);
    if (!skipVirtWinReg)
        compareWithVirtWinReg(images + QStringLiteral("/sparse.vmdk"));
    return 0;
}
