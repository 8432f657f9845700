// libFuzzer entry: any bytes, opened as a hive and walked whole through the control.
#include "control_walk.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quernix::hive::testing::openAndWalk(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
