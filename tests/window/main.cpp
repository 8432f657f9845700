// Runs the window's test classes; "--only=Name" runs one of them (the held-input test runs on
// its own, in a real X server).
#include "held_input_tests.h"
#include "layout_tests.h"
#include "real_control_tests.h"
#include "refresh_tests.h"
#include "rendering_tests.h"

#include <QApplication>
#include <QTest>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    // Made before the tests, since widgets need a living QApplication.
    QApplication app(argc, argv);
    std::vector<std::unique_ptr<QObject>> tests;
    tests.push_back(std::make_unique<quernix::testing::RenderingTest>());
    tests.push_back(std::make_unique<quernix::testing::LayoutTest>());
    tests.push_back(std::make_unique<quernix::testing::RefreshTest>());
    tests.push_back(std::make_unique<quernix::testing::RealControlTest>());
    tests.push_back(std::make_unique<quernix::testing::HeldInputTest>());

    QStringList arguments = app.arguments();
    QString only;
    // Looked for only as the first argument. It is seven characters long, hence mid(7), and is
    // removed because Qt Test would refuse an option it does not know.
    if (arguments.size() > 1 && arguments[1].startsWith("--only=")) {
        only = arguments[1].mid(7);
        arguments.removeAt(1);
    }
    int failures = 0;
    // A bare class name works too: "LayoutTest" matches "quernix::testing::LayoutTest".
    for (const auto& test : tests)
        if (only.isEmpty() || only == test->metaObject()->className() ||
            QString(test->metaObject()->className()).endsWith("::" + only))
            failures += QTest::qExec(test.get(), arguments);
    // qExec returns a count of failures; reduced to 0 or 1 because an exit status keeps only eight
    // bits, where 256 would read as 0.
    return failures == 0 ? 0 : 1;
}
