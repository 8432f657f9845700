// libFuzzer entry: a hive and its two transaction logs in one input (see log_bundle.h), replayed
// and walked whole through the control.
#include "tests/support/log_bundle.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quernix::testing::replayAndWalk(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
