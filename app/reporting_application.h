#pragma once

#include <QApplication>

namespace quernix {

// The application object, and the boundary where the events of the window are dispatched: a
// failure that escapes a handler is reported there (on standard error, and in a modal message box
// where a person can see one) and ends the program with exit_status::WindowFailure.
class ReportingApplication : public QApplication {
    Q_OBJECT
public:
    ReportingApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void endWithFailure(const QString& text);

    bool failed_ = false;
};

} // namespace quernix
