#include "app/descriptor_room.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quernix {
namespace {

// As many as the usual limit of open files lets a process hold: a slot costs 8 bytes.
constexpr rlim_t Room = 1024;

} // namespace

void makeRoomForDescriptors() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // The soft limit, 1024 on most systems, is below the segments of a large EWF image, which
    // libewf holds open together: 1,600 for a disk of 1 TB in EnCase's segments of 640 MiB.
    // Nothing of the program waits on descriptors with select, which such numbers would break.
    if (const rlimit raised{limit.rlim_max, limit.rlim_max};
        limit.rlim_cur < limit.rlim_max && setrlimit(RLIMIT_NOFILE, &raised) == 0)
        limit = raised;
    if (limit.rlim_cur == 0)
        return;
    const int last = int(std::min(limit.rlim_cur, Room) - 1);
    const int any = open("/", O_PATH | O_CLOEXEC);
    if (any < 0)
        return;
    // The lowest free descriptor from `last` on: opened there, the table holds it.
    if (const int far = fcntl(any, F_DUPFD_CLOEXEC, last); far >= 0)
        close(far);
    close(any);
}

} // namespace quernix
