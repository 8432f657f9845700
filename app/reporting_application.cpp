#include "app/reporting_application.h"

#include "app/exit_status.h"
#include "app/failure_report.h"
#include "registry/model/warnings.h"

namespace quernix {

ReportingApplication::ReportingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ReportingApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        endWithFailure(failureText(failure));
    }
    return false;
}

void ReportingApplication::endWithFailure(const QString& text) {
    tellError(text);
    // A failure raised while the first one's box is open is told on standard error only.
    if (failed_)
        return;
    failed_ = true;
    if (platformShowsWindows())
        showFailureBox(text);
    exit(exit_status::WindowFailure);
}

} // namespace quernix
