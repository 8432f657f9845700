#pragma once

#include <QString>
#include <exception>

namespace quernix {

// The words that report a failure nothing caught, by its kind, with the failure's own message.
QString failureText(const std::exception& failure);

// Whether the platform shows windows to a person; on the offscreen and minimal platforms nobody
// could ever answer a message box.
bool platformShowsWindows();

// A modal message box with the text; returns once it is closed.
void showFailureBox(const QString& text);

} // namespace quernix
