// libFuzzer entry: any bytes, opened as a hive and scanned for deleted records, every path read;
// a record reported from used space is a fault too.
#include "tests/support/deleted_fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString fault = quernix::testing::scanDeletedAndCheck(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}
