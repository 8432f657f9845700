// libFuzzer entry: any bytes, opened as a hive and scanned for deleted records, every path read;
// a record reported from used space is a fault too.
#include "tests/support/deleted_fuzz_target.h"
#include "tests/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return quernix::testing::checkFuzzInput(data, size, quernix::testing::scanDeletedAndCheck);
}
