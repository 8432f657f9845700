/*
 * Exercises the program's application layer inside one process: failure reports, window endings,
 * mapped files that shrink, the command line and the search for the sample directory. The main
 * function builds the reporting application first and then lets QTest run the slots on it, where a
 * slot ending in _data fills the rows that its namesake fetches. Where a test enters a blocking
 * event loop, it queues the click, the close or the box's answer with a zero timer beforehand,
 * since nothing after the blocking call runs until it returns. The stderr capture works at
 * descriptor level, so it also catches what goes through C stdio.
 */
#include "app/command_line.h"
#include "app/end_with_window.h"
#include "app/exit_status.h"
#include "app/failure_report.h"
#include "app/reporting_application.h"
#include "app/sample_location.h"
#include "app/task_bar.h"
#include "app/vanished_pages.h"
#include "registry/dispatch/dispatch.h"
#include "registry/dispatch/variant.h"
#include "registry/model/native_path.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace quernix;

namespace {

// Sends standard error to a file for as long as it lives.
class CapturedStderr {
public:
    // A failed open leaves the constructor at once with saved_ still -1, so restore() later does
    // nothing. The flush sends text already buffered to the old target, which keeps it out of the
    // capture.
    CapturedStderr() {
        QVERIFY(file_.open());
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(file_.handle(), STDERR_FILENO);
    }
    ~CapturedStderr() { restore(); }

    // The first call ends the capture, and later output goes to the real standard error again. The
    // seek is needed because the duplicated descriptor shares the file's offset, which the writes
    // left at the end.
    QString text() {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    // Runs from both text() and the destructor; the -1 in saved_ makes the second run a no-op. The
    // flush must come before dup2, or text still in the stdio buffer would miss the file.
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_ = -1;
};

// Closes the modal box that the next event-loop pass finds, after handing it to the check.
void answerBoxWhenShown(std::function<void(QMessageBox&)> check) {
    // The timer fires only once an event loop runs, so this is called before the blocking call,
    // whose own loop then runs the lambda. The check is moved into the lambda because it must
    // outlive this function.
    QTimer::singleShot(0, [check = std::move(check)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        check(*box);
        // A comparison that fails inside the check returns from the check alone, so the box is
        // still accepted and the blocked caller goes on.
        box->accept();
    });
}

} // namespace

class AppTests : public QObject {
    Q_OBJECT
private slots:
    void failureTextNamesKindAndMessage_data();
    void failureTextNamesKindAndMessage();
    void failureBoxShowsTheText();
    void failureInHandlerEndsProgramWithReport();
    void closingToolWindowEndsLoop();
    void taskBarHintIsHarmlessWithoutX11();
    void fileShortenedWhileMappedReadsAsZeros();
    void commandLineGivesSourcesAndUser_data();
    void commandLineGivesSourcesAndUser();
    void commandLineKeepsTheBytesOfNames_data();
    void commandLineKeepsTheBytesOfNames();
    void commandLineAskingForAnswerGivesNoRequest_data();
    void commandLineAskingForAnswerGivesNoRequest();
    void sampleDirectoryFollowsProgram();
    void programDirectoryIsKnownToTheToolkit();
};

void AppTests::failureTextNamesKindAndMessage_data() {
    // Each row holds a function that throws, not a finished exception, so the catch by reference
    // sees the concrete type on which the expected wording depends.
    QTest::addColumn<std::function<void()>>("raise");
    QTest::addColumn<QString>("expected");
    QTest::newRow("dispatch") << std::function<void()>([] {
        throw DispatchError("Registry.X: bad");
    }) << "The registry control failed: Registry.X: bad";
    QTest::newRow("conversion") << std::function<void()>([] {
        throw ConversionError("\"abc\" is no number");
    }) << "A value could not be converted: \"abc\" is no number";
    // A standard exception that is neither of the two types above, to cover the general wording.
    QTest::newRow("other") << std::function<void()>([] { throw std::length_error("too long"); })
                           << "Unexpected failure: too long";
}

void AppTests::failureTextNamesKindAndMessage() {
    QFETCH(std::function<void()>, raise);
    QFETCH(QString, expected);
    try {
        raise();
        QFAIL("nothing raised");
    } catch (const std::exception& failure) {
        QCOMPARE(failureText(failure), expected);
    }
}

void AppTests::failureBoxShowsTheText() {
    bool seen = false;
    answerBoxWhenShown([&](QMessageBox& box) {
        seen = true;
        QCOMPARE(box.windowTitle(), QStringLiteral("Quernix: failure"));
        QCOMPARE(box.text(), QStringLiteral("The registry control failed: boom"));
        QCOMPARE(box.icon(), QMessageBox::Critical);
        QVERIFY(box.isModal());
    });
    showFailureBox(QStringLiteral("The registry control failed: boom"));
    // Without this flag the test would pass if no box appeared, as the comparisons live in the
    // callback.
    QVERIFY(seen);
}

void AppTests::failureInHandlerEndsProgramWithReport() {
    // The failure leaves a real click's handler, through Qt's own frames, to the application.
    QVERIFY(!platformShowsWindows());
    QPushButton button(QStringLiteral("Fail"));
    QObject::connect(&button, &QPushButton::clicked,
                     [] { throw ConversionError("\"x\" is no 32-bit integer"); });
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    // Starts only after the window is exposed, so that messages from showing it stay out of the
    // text, which is compared in full.
    CapturedStderr captured;
    // Queued so that the click happens inside exec(): the exception then has to be turned into an
    // exit status there, not thrown into this test.
    QTimer::singleShot(0, &button, [&] { QTest::mouseClick(&button, Qt::LeftButton); });
    const int status = QCoreApplication::exec();
    QCOMPARE(status, exit_status::WindowFailure);
    QCOMPARE(
        captured.text(),
        QStringLiteral("quernix: A value could not be converted: \"x\" is no 32-bit integer\n"));
}

void AppTests::closingToolWindowEndsLoop() {
    // Qt does not count a tool window when it decides whether the last window has closed, so the
    // loop ends here through endWithWindow.
    QWidget window(nullptr, Qt::Tool);
    endWithWindow(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTimer::singleShot(0, &window, &QWidget::close);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!window.isVisible());
}

// The X11 interface can answer without a connection off X11; the window still shows.
void AppTests::taskBarHintIsHarmlessWithoutX11() {
    QWidget window(nullptr, Qt::Tool);
    keepOffTaskBar(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

void AppTests::fileShortenedWhileMappedReadsAsZeros() {
    // Must come before the reads below: on Linux, touching a mapped page past the file's end
    // raises SIGBUS, which ends the process by default.
    readVanishedFilePagesAsZeros();
    QTemporaryFile file;
    QVERIFY(file.open());
    const qint64 page = sysconf(_SC_PAGESIZE);
    file.write(QByteArray(3 * page, 'x'));
    // Pushes the buffered bytes into the file, so that all three pages exist when it is mapped.
    file.flush();
    const uchar* mapped = file.map(0, 3 * page);
    QVERIFY(mapped);
    QCOMPARE(mapped[2 * page], uchar('x'));
    QVERIFY(file.resize(page));
    // Volatile makes the compiler read memory again after the resize instead of reusing a value it
    // already knows. With 4096-byte pages the file shrinks from 12288 to 4096 bytes: byte 0 stays
    // 'x', while bytes 4097 and 8192 lie on vanished pages.
    const volatile uchar* bytes = mapped;
    QCOMPARE(bytes[0], uchar('x'));
    QCOMPARE(bytes[page + 1], uchar(0));
    QCOMPARE(bytes[2 * page], uchar(0));
}

void AppTests::commandLineGivesSourcesAndUser_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("logs");
    // The program's name comes first and is not a source; no sources at all is still a valid
    // request.
    QTest::newRow("none") << QStringList{"quernix"} << QStringList{} << QString() << true;
    QTest::newRow("one") << QStringList{"quernix", "/a/prefix"} << QStringList{"/a/prefix"}
                         << QString() << true;
    QTest::newRow("user and several")
        << QStringList{"quernix", "--user", "alice", "/mnt/win", "x.reg"}
        << QStringList{"/mnt/win", "x.reg"} << QStringLiteral("alice") << true;
    QTest::newRow("user after sources")
        << QStringList{"quernix", "NTUSER.DAT", "--user=bob"} << QStringList{"NTUSER.DAT"}
        << QStringLiteral("bob") << true;
    // After a bare double dash, even a word that looks like an option is a source.
    QTest::newRow("dash dash") << QStringList{"quernix", "--", "--user"} << QStringList{"--user"}
                               << QString() << true;
    QTest::newRow("no logs") << QStringList{"quernix", "--no-logs", "NTUSER.DAT"}
                             << QStringList{"NTUSER.DAT"} << QString() << false;
    QTest::newRow("no logs last") << QStringList{"quernix", "/mnt/win", "--no-logs"}
                                  << QStringList{"/mnt/win"} << QString() << false;
}

void AppTests::commandLineGivesSourcesAndUser() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, sources);
    QFETCH(QString, user);
    QFETCH(bool, logs);
    const auto request = readCommandLine(arguments);
    QVERIFY(request);
    QCOMPARE(request->sources, sources);
    QCOMPARE(request->user, user);
    QCOMPARE(request->logs == hive::Logs::Apply, logs);
}

// Arguments are bytes on Linux: a name that is no UTF-8 reaches the sources as given.
void AppTests::commandLineKeepsTheBytesOfNames_data() {
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArrayList>("sources");
    QTest::addColumn<QByteArray>("user");
    QTest::newRow("utf-8 source") << QByteArrayList{"quernix", "/mnt/caf\xc3\xa9"}
                                  << QByteArrayList{"/mnt/caf\xc3\xa9"} << QByteArray();
    QTest::newRow("latin-1 sources")
        << QByteArrayList{"quernix", "sam\xe9", "/tmp/\xff\xfe.reg"}
        << QByteArrayList{"sam\xe9", "/tmp/\xff\xfe.reg"} << QByteArray();
    // The b is written as \x62 because a hex escape takes every hex digit that follows: \xf6b
    // would be read as one number too large for a char.
    QTest::newRow("latin-1 user") << QByteArrayList{"quernix", "--user", "B\xf6\x62", "/mnt/win"}
                                  << QByteArrayList{"/mnt/win"} << QByteArray("B\xf6\x62");
}

void AppTests::commandLineKeepsTheBytesOfNames() {
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArrayList, sources);
    QFETCH(QByteArray, user);
    // The pointers lead into the buffers of arguments, which therefore has to stay alive and
    // unchanged during the parse.
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    // C programs may expect argv[argc] to be null. The entry is not counted: four arguments give
    // five pointers and an argc of 4.
    argv.push_back(nullptr);
    int argc = int(arguments.size());
    const SourceRequest request = parseCommandLine(argc, argv.data());
    QByteArrayList given;
    for (const QString& source : request.sources)
        given << encodePath(source);
    QCOMPARE(given, sources);
    QCOMPARE(encodePath(request.user), user);
}

void AppTests::commandLineAskingForAnswerGivesNoRequest_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("help") << QStringList{"quernix", "--help"};
    QTest::newRow("short help") << QStringList{"quernix", "/a/prefix", "-h"};
    QTest::newRow("version") << QStringList{"quernix", "--version"};
    QTest::newRow("unknown option") << QStringList{"quernix", "--colour"};
    QTest::newRow("user without name") << QStringList{"quernix", "--user"};
    QTest::newRow("empty user") << QStringList{"quernix", "--user=", "/mnt/win"};
    QTest::newRow("empty user apart") << QStringList{"quernix", "--user", "", "/mnt/win"};
    // An empty name is refused even when an earlier option gave a good one.
    QTest::newRow("empty user last") << QStringList{"quernix", "--user=bob", "--user="};
}

void AppTests::commandLineAskingForAnswerGivesNoRequest() {
    QFETCH(QStringList, arguments);
    QVERIFY(!readCommandLine(arguments));
}

void AppTests::sampleDirectoryFollowsProgram() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString prefix = root.filePath(QStringLiteral("prefix"));
    const QString build = root.filePath(QStringLiteral("build/app"));
    const QString source = root.filePath(QStringLiteral("source/data/sample"));
    for (const QString& dir : {prefix + "/bin", prefix + "/share/quernix/sample", build, source})
        QVERIFY(QDir().mkpath(dir));
    const SampleLocations locations{QStringLiteral("../share/quernix/sample"), build, source,
                                    QStringLiteral("/usr/share/quernix/sample")};

    // The relative entry is taken from the program's directory: prefix/bin plus
    // ../share/quernix/sample is prefix/share/quernix/sample, which exists.
    QCOMPARE(findSampleDirectory(prefix + "/bin", locations), prefix + "/share/quernix/sample");
    // Nothing was made at build/share/quernix/sample, so the relative entry fails; the program's
    // directory is the build directory, which selects the source tree.
    QCOMPARE(findSampleDirectory(build, locations), source);
    // The same directory spelled with a detour and a trailing slash, so comparing the raw strings
    // would not be enough.
    QCOMPARE(findSampleDirectory(build + "/../app/", locations), source);
    // Neither the relative entry nor the build directory matches here, which leaves the fixed
    // system path.
    QCOMPARE(findSampleDirectory(root.path(), locations),
             QStringLiteral("/usr/share/quernix/sample"));
}

// The folder found before any application object exists is the one Qt reports once it does.
void AppTests::programDirectoryIsKnownToTheToolkit() {
    QCOMPARE(programDirectory(), QCoreApplication::applicationDirPath());
}

int main(int argc, char* argv[]) {
    // Comes before the tests because widgets and event loops need an application object.
    ReportingApplication app(argc, argv);
    AppTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "app_tests.moc"
