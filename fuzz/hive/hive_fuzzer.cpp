// libFuzzer entry: any bytes, opened as a hive and walked whole through the control, then
// exported and read back: an export that reads back otherwise is a fault too.
#include "tests/support/fuzz_input.h"
#include "tests/support/hive_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return quernix::testing::checkFuzzInput(data, size, quernix::testing::openHiveAndWalk);
}
