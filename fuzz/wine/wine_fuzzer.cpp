// libFuzzer entry: any bytes, read as a Wine registry file whole and in parts, both walked
// through the control; a difference between the two is a fault too.
#include "tests/support/fuzz_input.h"
#include "tests/support/wine_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return quernix::testing::checkFuzzInput(data, size, quernix::testing::readTwiceAndWalk);
}
