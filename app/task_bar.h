#pragma once

class QWidget;

namespace quernix {

// Asks the window manager to leave the window off the task bar. Qt gives a tool window the
// utility type only, which many task bars still list; on X11 the window's state says it outright.
// Call before the window is first shown. Elsewhere it does nothing.
void keepOffTaskBar(QWidget& window);

} // namespace quernix
