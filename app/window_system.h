#pragma once

#include "app/reporting_application.h"

#include <QString>
#include <memory>
#include <optional>

namespace quernix {

// The exit status when no window can be opened for want of a display.
inline constexpr int NoDisplayExitCode = 4;

// Why no window could be opened, told before the toolkit is started: neither an X11 nor a
// Wayland display is named, and no platform is chosen through QT_QPA_PLATFORM. Nothing when a
// display may be there.
std::optional<QString> missingDisplay();

// The application object. Where the toolkit cannot start its window system it would abort with a
// page of text; instead the program ends with one line on standard error giving the toolkit's
// reason, and NoDisplayExitCode. The toolkit's other messages of its start are passed on.
std::unique_ptr<ReportingApplication> startApplication(int& argc, char** argv);

} // namespace quernix
