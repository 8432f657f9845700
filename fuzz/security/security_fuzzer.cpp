// libFuzzer entry: any bytes, decoded as a self-relative security descriptor and written as
// SDDL; a refusal is fine, reading past the input is not.
#include "tests/support/record_fuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quernix::testing::decodeDescriptor(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
