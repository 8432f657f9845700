#pragma once

#include <QElapsedTimer>
#include <initializer_list>
#include <vector>

namespace quernix {

class ListBox;

// The passes of pending events that keep the window alive during a refresh. User input is left
// queued by Qt, to be handled in order once the refresh is over. The lists being filled change
// at every entry, and laying one out costs in proportion to its length; doing that at every pass
// would make a refresh cost the square of its entries. So while this lives the lists catch up
// (are laid out and repainted) once a frame, and frames are spaced so that catching up takes at
// most a tenth of the time; they catch up a last time when this ends.
class PendingEvents {
public:
    explicit PendingEvents(std::initializer_list<ListBox*> lists);
    ~PendingEvents();
    PendingEvents(const PendingEvents&) = delete;
    PendingEvents& operator=(const PendingEvents&) = delete;

    // Lets the window process its pending events once.
    void processOnce();

private:
    void letListsCatchUp(bool catchUp);

    std::vector<ListBox*> lists_;
    QElapsedTimer sinceFrame_;
    qint64 frameMilliseconds_;
    bool catchingUp_ = true;
};

} // namespace quernix
