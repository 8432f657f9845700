// libFuzzer entry: any bytes, read as a Wine registry file whole and in parts, both walked
// through the control; a difference between the two is a fault too.
#include "tests/support/wine_fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString difference = quernix::testing::readTwiceAndWalk(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!difference.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(difference));
        std::abort();
    }
    return 0;
}
