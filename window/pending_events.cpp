/*
 * Keeps the lists' layout and painting switched off for most of a long fill and switches them on
 * for spaced frames. The constructor defers the lists, processOnce runs one pass of events and
 * lets the lists catch up when a frame is due, and the destructor leaves them live.
 */
#include "window/pending_events.h"

#include "window/list_box.h"

#include <QCoreApplication>
#include <algorithm>

namespace quernix {
namespace {

constexpr qint64 ShortestFrameMilliseconds = 40;
constexpr qint64 FrameToCatchUpRatio = 10;

void processEventsOnce() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

PendingEvents::PendingEvents(std::initializer_list<ListBox*> lists)
    : lists_(lists), frameMilliseconds_(ShortestFrameMilliseconds) {
    letListsCatchUp(false);
    sinceFrame_.start();
}

PendingEvents::~PendingEvents() {
    letListsCatchUp(true);
}

void PendingEvents::processOnce() {
    if (!sinceFrame_.hasExpired(frameMilliseconds_)) {
        letListsCatchUp(false);
        processEventsOnce();
        return;
    }
    QElapsedTimer catchingUp;
    catchingUp.start();
    letListsCatchUp(true);
    processEventsOnce();
    // A catch-up pass of 30 ms puts the next frame 300 ms away; one of 2 ms would give 20, which
    // is raised to 40.
    frameMilliseconds_ =
        std::max(ShortestFrameMilliseconds, catchingUp.elapsed() * FrameToCatchUpRatio);
    sinceFrame_.restart();
}

// Catching up lays the lists out and repaints them in the pass that follows.
void PendingEvents::letListsCatchUp(bool catchUp) {
    if (catchUp == catchingUp_)
        return;
    catchingUp_ = catchUp;
    for (ListBox* list : lists_) {
        list->deferLayout(!catchUp);
        list->setUpdatesEnabled(catchUp);
    }
}

} // namespace quernix
