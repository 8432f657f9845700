// Prints the first view (open, list HKEY_LOCAL_MACHINE) and quernix export of a large Windows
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

constexpr int Runs = 7;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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

// One source's runs, and each run's ratio to the folder's run of the same round.
struct Figures {
    QString name;
    QString path;
    std::vector<double> views, viewRatios, exports, exportRatios;
    std::vector<double> viewCpu, viewCpuRatios, exportCpu, exportCpuRatios;
    double viewPeakMiB = 0;
    double exportPeakMiB = 0;
    double exportMB = 0;
};

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

// Each round measures every source in turn, so that the ratios pair runs made under the same
// load of the machine.
void measure(std::vector<Figures>& sources) {
    for (int round = 0; round < Runs; ++round)
        for (Figures& source : sources) {
            const View view = firstView(source.path);
            source.views.push_back(view.ms);
            source.viewPeakMiB = std::max(source.viewPeakMiB, view.peakMiB);
            const bench::ChildRun exported =
                bench::runCounted({QUERNIX_PROGRAM, "export", source.path.toLocal8Bit()});
            source.exports.push_back(exported.ms);
            source.exportPeakMiB = std::max(source.exportPeakMiB, exported.peakKiB / 1024.0);
            source.exportMB = double(exported.outputBytes) / 1e6;
            source.viewCpu.push_back(view.cpuMs);
            source.exportCpu.push_back(exported.cpuMs);
            const Figures& folder = sources.front();
            source.viewRatios.push_back(view.ms / folder.views.back());
            source.exportRatios.push_back(exported.ms / folder.exports.back());
            source.viewCpuRatios.push_back(view.cpuMs / folder.viewCpu.back());
            source.exportCpuRatios.push_back(exported.cpuMs / folder.exportCpu.back());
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
    if (QStandardPaths::findExecutable(QStringLiteral("virt-win-reg")).isEmpty()) {
        std::printf("virt-win-reg: not installed (Debian libguestfs-tools)\n");
        return;
    }
    std::vector<double> theirs;
    std::vector<double> ours;
    for (int run = 0; run < 3; ++run) {
        const bench::ChildRun virt =
            bench::runChild({"virt-win-reg", image.toLocal8Bit(), "HKLM\\SOFTWARE"}, "/dev/null",
                            nullptr, "/tmp/quernix-image-bench-virt-win-reg.err");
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
                                       "/dev/null")
                           .ms);
    }
    std::printf("HKLM\\SOFTWARE exported from %s: virt-win-reg %.0f ms, quernix export --key "
                "%.0f ms: quernix %.1f times as fast\n",
                qPrintable(QFileInfo(image).fileName()), median(theirs), median(ours),
                median(theirs) / median(ours));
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

    std::printf("load average before: %s\n", qPrintable(loadAverage()));
    std::vector<Figures> sources(3);
    sources[0].name = QStringLiteral("folder");
    sources[0].path = folder;
    for (std::size_t i = 1; i < sources.size(); ++i) {
        sources[i].name = QLatin1String(i == 1 ? "disk.E01" : "sparse.vmdk");
        sources[i].path = images + u'/' + sources[i].name;
    }
    measure(sources);
    std::printf("load average after:  %s\n", qPrintable(loadAverage()));
    for (const Figures& source : sources) {
        std::printf("%-12s first view %7.1f ms (CPU %6.1f ms, peak %3.0f MiB)   export %6.0f ms "
                    "(CPU %6.0f ms, %.1f MB, peak %.0f MiB)\n",
                    qPrintable(source.name), median(source.views), median(source.viewCpu),
                    source.viewPeakMiB, median(source.exports), median(source.exportCpu),
                    source.exportMB, source.exportPeakMiB);
        if (&source != &sources.front())
            std::printf("%-12s ratio to the folder, median of paired runs (target <= 1.5): first "
                        "view %.2f (CPU %.2f), export %.2f (CPU %.2f)\n",
                        "", median(source.viewRatios), median(source.viewCpuRatios),
                        median(source.exportRatios), median(source.exportCpuRatios));
    }
    std::fflush(stdout);
    if (!skipVirtWinReg)
        compareWithVirtWinReg(images + QStringLiteral("/sparse.vmdk"));
    return 0;
}
