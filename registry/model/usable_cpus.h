#pragma once

namespace quernix {

// The CPUs this process may run on (taskset and containers limit them), at least one.
unsigned usableCpus();

} // namespace quernix
