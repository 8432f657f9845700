#pragma once

#include "registry/regfile/output_sink.h"

#include <string>

namespace quernix::records {

// Collects lines of UTF-8 text and hands them to the sink in pieces of bounded size, so that
// memory does not grow with the output. Every call may throw the sink's WriteError.
class LineOutput {
public:
    explicit LineOutput(regfile::OutputSink& sink) : sink_(sink) {}

    // The buffer to append a line to; call endLine() once it is complete.
    std::string& line() { return buffer_; }
    void endLine(std::string_view end = "\n");
    // Hands on what is buffered once it is much, even within a line, so that a line too long to
    // hold whole can be written in pieces.
    void flushIfFull();
    // Hands on what is buffered.
    void flush();

private:
    static constexpr std::size_t FlushAt = 1 << 20;
    regfile::OutputSink& sink_;
    std::string buffer_;
};

} // namespace quernix::records
