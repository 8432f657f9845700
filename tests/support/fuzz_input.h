#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quernix::testing {

// A fuzzer's entry: runs `check` on libFuzzer's input and aborts on the fault it tells, so that
// libFuzzer keeps the input that shows it.
inline int checkFuzzInput(const std::uint8_t* data, std::size_t size,
                          QString (*check)(const QByteArray&)) {
    const QString fault = check(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}

} // namespace quernix::testing
