// libFuzzer entry: any bytes, read as a registry export and walked completely.
#include "tests/support/reg_file_fuzz_target.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quernix::testing::readRegFileAndWalk(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
