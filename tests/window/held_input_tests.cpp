// User input that the X server delivers while a refresh runs must wait for its end, then run
// in the order given. Only real window-system input shows this: Qt Test's events are delivered
// at once, so the input here is made by xdotool through the X server's test extension.
#include "held_input_tests.h"

#include "scripted_control.h"
#include "window_test.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <memory>

namespace quernix::testing {
namespace {

QStringList pointAt(const QWidget& widget, QPoint local) {
    const QPoint global = widget.mapToGlobal(local);
    return {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())};
}

QStringList entryPoint(QListWidget& list, int row) {
    return pointAt(*list.viewport(), list.visualItemRect(list.item(row)).center());
}

bool isCommand(const QString& call) {
    return call.startsWith("call EnterKey") || call.startsWith("put ValueName") ||
           call.startsWith("put RootKey");
}

} // namespace

void HeldInputTest::commandsDuringRefreshRunAfterItInOrder() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        QSKIP("needs a real X server (run with QT_QPA_PLATFORM=xcb under Xvfb)");
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        QSKIP("xdotool is not installed");

    auto control = std::make_unique<ScriptedControl>();
    ScriptedControl* registry = control.get();
    for (int i = 0; i < 200; ++i)
        registry->subkeys << QStringLiteral("key%1").arg(i, 3, 10, QChar(u'0'));
    registry->values = {"first", "second"};
    Form1 form(std::move(control));
    Controls controls(form);
    showAndActivate(form);
    QTest::qWait(200);

    // Exit Key, a double click on the first subkey, a click on the second value.
    const QStringList input = pointAt(*controls.cmdExitKey, controls.cmdExitKey->rect().center()) +
                              QStringList{"click", "1"} + entryPoint(*controls.lstSubKey, 0) +
                              QStringList{"click", "--repeat", "2", "--delay", "60", "1"} +
                              entryPoint(*controls.lstValue, 1) + QStringList{"click", "1"};
    int nextSubKeys = 0;
    bool givenDuringRefresh = false;
    registry->onCall = [&](const Call& call) {
        if (call.id != DispId::NextSubKey)
            return;
        if (++nextSubKeys == 5)
            givenDuringRefresh = QProcess::execute(xdotool, input) == 0;
        else if (nextSubKeys > 5)
            QThread::msleep(2); // time for the input to reach the window meanwhile
    };
    registry->clearLog();

    form.UpdateAll();

    registry->onCall = {};
    QVERIFY(givenDuringRefresh);
    QStringList duringRefresh = registry->log();
    duringRefresh.removeAll(QStringLiteral("events"));
    QCOMPARE(duringRefresh.filter(QStringLiteral("ExitKey")), QStringList{"call ExitKey"});
    QCOMPARE(duringRefresh.last(), QStringLiteral("get NextValue"));
    for (const QString& call : duringRefresh)
        QVERIFY2(!isCommand(call), qPrintable(call));

    QTRY_VERIFY_WITH_TIMEOUT(registry->log().contains(QStringLiteral("put ValueName \"second\"")),
                             10000);
    QStringList commands;
    const QStringList log = registry->log();
    for (qsizetype i = duringRefresh.size(); i < log.size(); ++i)
        if (isCommand(log[i]) || (log[i] == "call ExitKey" && log.value(i + 1) == "get KeyPath"))
            commands << log[i];
    QCOMPARE(commands,
             (QStringList{"call ExitKey", "call EnterKey \"key000\"", "put ValueName \"second\""}));
}

} // namespace quernix::testing
