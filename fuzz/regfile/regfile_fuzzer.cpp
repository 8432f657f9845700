// libFuzzer entry: any bytes, read as a registry export and walked completely.
#include "exercise_reg_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quernix::regfile::exerciseRegFile(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
