#pragma once

#include "registry/regfile/output_sink.h"

#include <QByteArray>

namespace quernix::testing {

// Output kept in memory, for tests that read back what a writer wrote.
class MemorySink : public regfile::OutputSink {
public:
    void write(const char* data, std::size_t size) override { bytes.append(data, qsizetype(size)); }
    QByteArray bytes;
};

} // namespace quernix::testing
