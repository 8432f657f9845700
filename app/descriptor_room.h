#pragma once

namespace quernix {

// A process's table of descriptors starts as large as the highest descriptor its launcher held
// when it forked: 64 slots from Python's subprocess or from dash, 256 from bash, which holds
// 255. It grows when a descriptor past its end is opened, and grown while other threads run it
// makes the system wait for an RCU grace period (12 to 28 ms as measured). An image of many
// segments, each a descriptor of its own, passes 64 once the hives' threads run. This grows the
// table once, while the process runs one thread and the system need not wait, to 1024 slots or
// the lower limit of open files: an image of more segments than that grows it again later. It
// raises the soft limit of open files to the hard one before, so that an image may hold more
// segments open than the usual 1024. main calls it first.
void makeRoomForDescriptors();

} // namespace quernix
