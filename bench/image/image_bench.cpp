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
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quernix;

constexpr int Runs = 5;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The first view in a child of its own, so that no run finds another's pages cached by us.
double firstViewMs(const QString& source) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        QElapsedTimer timer;
        timer.start();
        SourceRequest request;
        request.sources = {source};
        Roots roots = openSources(request, [](const QString&) {});
        Key& machine = *rootOf(roots, Root::LocalMachine);
        for (std::size_t i = 0; i < machine.subkeyCount(); ++i)
            machine.subkeyName(i);
        const double ms = timer.nsecsElapsed() / 1e6;
        const ssize_t written = write(pipeEnds[1], &ms, sizeof ms);
        _exit(written == sizeof ms ? 0 : 1);
    }
    close(pipeEnds[1]);
    double ms = -1;
    if (read(pipeEnds[0], &ms, sizeof ms) != sizeof ms)
        ms = -1;
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return ms;
}

struct Figures {
    double firstView = 0;
    double exportMs = 0;
    double exportPeakMiB = 0;
    double exportMB = 0;
};

Figures measure(const QString& source) {
    std::vector<double> views;
    std::vector<double> exports;
    Figures figures;
    for (int run = 0; run < Runs; ++run) {
        views.push_back(firstViewMs(source));
        const bench::ChildRun exported =
            bench::runCounted({QUERNIX_PROGRAM, "export", source.toLocal8Bit()});
        exports.push_back(exported.ms);
        figures.exportPeakMiB = std::max(figures.exportPeakMiB, exported.peakKiB / 1024.0);
        figures.exportMB = double(exported.outputBytes) / 1e6;
    }
    figures.firstView = median(views);
    figures.exportMs = median(exports);
    return figures;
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

// Usage: image_bench [BULK_KEYS]: the installation's SOFTWARE hive holds BULK_KEYS keys (40000
// unless given).
int main(int argc, char** argv) {
    image::setImageModuleFinder([] { return QStringLiteral(QUERNIX_IMAGE_MODULE); });
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quernix-image-bench-XXXXXX"));
    if (!dir.isValid())
        return 1;
    const int bulkKeys = argc > 1 ? std::atoi(argv[1]) : 40000;
    const QString folder = dir.filePath(QStringLiteral("folder"));
    const QString images = dir.filePath(QStringLiteral("images"));
    QElapsedTimer timer;
    timer.start();
    bench::writeBenchInstallation(folder, bulkKeys);
    writeCommandInterpreter(folder + QStringLiteral("/Windows/System32/cmd.exe"));
    const double hivesMiB = double(folderSize(folder)) / (1024 * 1024);
    QProcess make;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUERNIX_TEST_VOLUME_MIB"),
                       QString::number(int(hivesMiB * 1.3) + 32));
    make.setProcessEnvironment(environment);
    make.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    make.start(QStringLiteral("bash"), {QStringLiteral(QUERNIX_MAKE_TEST_IMAGES), folder, images});
    if (!make.waitForFinished(-1) || make.exitCode() != 0) {
        std::printf("the images cannot be made here (status %d)\n", make.exitCode());
        return 1;
    }
    std::printf("installation: %d bulk keys, %.1f MiB of hives; images made in %.1f s\n", bulkKeys,
                hivesMiB, timer.nsecsElapsed() / 1e9);

    const Figures fromFolder = measure(folder);
    std::printf("%-12s first view %8.1f ms   export %8.0f ms (%.1f MB, peak %.0f MiB)\n", "folder",
                fromFolder.firstView, fromFolder.exportMs, fromFolder.exportMB,
                fromFolder.exportPeakMiB);
    for (const char* name : {"disk.E01", "sparse.vmdk"}) {
        const Figures fromImage = measure(images + u'/' + QLatin1String(name));
        std::printf("%-12s first view %8.1f ms   export %8.0f ms (%.1f MB, peak %.0f MiB)   "
                    "ratio to the folder: first view %.2f, export %.2f (target <= 1.5)\n",
                    name, fromImage.firstView, fromImage.exportMs, fromImage.exportMB,
                    fromImage.exportPeakMiB, fromImage.firstView / fromFolder.firstView,
                    fromImage.exportMs / fromFolder.exportMs);
    }
    std::fflush(stdout);
    compareWithVirtWinReg(images + QStringLiteral("/sparse.vmdk"));
    return 0;
}
