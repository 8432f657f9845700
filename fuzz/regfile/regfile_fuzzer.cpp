// libFuzzer entry: any bytes, read as a registry export and walked completely, then
// written as an export of our own and read back: one that reads back otherwise is a fault too.
#include "tests/support/reg_file_fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString difference = quernix::testing::readRegFileAndWalk(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!difference.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(difference));
        std::abort();
    }
    return 0;
}
