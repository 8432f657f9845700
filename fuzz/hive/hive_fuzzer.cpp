// libFuzzer entry: any bytes, opened as a hive and walked whole through the control.
#include "tests/support/hive_fuzz_target.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quernix::testing::openHiveAndWalk(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
