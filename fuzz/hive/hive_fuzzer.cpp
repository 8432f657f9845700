// libFuzzer entry: any bytes, opened as a hive and walked whole through the control, then
// exported and read back: an export that reads back otherwise is a fault too.
#include "tests/support/hive_fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString difference = quernix::testing::openHiveAndWalk(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!difference.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(difference));
        std::abort();
    }
    return 0;
}
