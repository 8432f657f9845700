#pragma once

class QWidget;

namespace quernix {

// Ends the event loop when the window is closed. Qt does not do it by itself for a tool window,
// which it does not count as one of the program's primary windows.
void endWithWindow(QWidget& window);

} // namespace quernix
