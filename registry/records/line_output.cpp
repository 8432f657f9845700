#include "registry/records/line_output.h"

namespace quernix::records {

void LineOutput::endLine(std::string_view end) {
    buffer_ += end;
    flushIfFull();
}

void LineOutput::flushIfFull() {
    if (buffer_.size() >= FlushAt)
        flush();
}

void LineOutput::flush() {
    if (buffer_.empty())
        return;
    sink_.write(buffer_.data(), buffer_.size());
    buffer_.clear();
}

} // namespace quernix::records
