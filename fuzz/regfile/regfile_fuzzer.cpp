// libFuzzer entry: any bytes, read as a registry export and walked completely, then
// written as an export of our own and read back: one that reads back otherwise is a fault too.
#include "tests/support/fuzz_input.h"
#include "tests/support/reg_file_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return quernix::testing::checkFuzzInput(data, size, quernix::testing::readRegFileAndWalk);
}
