#pragma once

#include "registry/model/warnings.h"

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace quernix::hive {

// The one way the hive reader says that a part of a hive or of a transaction log is unusable:
// the reason names the offset and what disagreed. Raised by the reader's checks and caught where
// the damaged part is left out.
class HiveDamage : public std::runtime_error {
public:
    explicit HiveDamage(const QString& reason)
        : std::runtime_error(reason.toStdString()), reason_(reason) {}
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

// A bounded view of bytes of the file. Every read from the file goes through slice() and the
// little-endian readers here, which check offset and length against the view first and raise
// HiveDamage rather than read outside it. `origin` is the view's offset in the file, for messages.
class ByteView {
public:
    ByteView() = default;
    ByteView(const unsigned char* data, std::size_t size, std::size_t origin = 0)
        : data_(data), size_(size), origin_(origin) {}

    std::size_t size() const { return size_; }
    std::size_t origin() const { return origin_; }
    const unsigned char* data() const { return data_; }
    QByteArrayView bytes() const {
        return QByteArrayView(reinterpret_cast<const char*>(data_), qsizetype(size_));
    }

    bool contains(std::size_t offset, std::size_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    // `count` items of `itemSize` bytes each, checked so that the product cannot overflow.
    // Whether the view holds a signature, the text without its NUL, at offset.
    template <std::size_t N> bool holdsText(std::size_t offset, const char (&text)[N]) const {
        return contains(offset, N - 1) && std::memcmp(data_ + offset, text, N - 1) == 0;
    }
    bool containsArray(std::size_t offset, std::size_t count, std::size_t itemSize) const {
        return offset <= size_ && (itemSize == 0 || count <= (size_ - offset) / itemSize);
    }

    ByteView slice(std::size_t offset, std::size_t length) const {
        if (!contains(offset, length)) [[unlikely]]
            throwPastEnd(offset, length);
        return ByteView(data_ + offset, length, origin_ + offset);
    }

    std::uint16_t u16(std::size_t offset) const {
        const unsigned char* p = slice(offset, 2).data_;
        return static_cast<std::uint16_t>(p[0] | p[1] << 8);
    }
    std::uint32_t u32(std::size_t offset) const {
        const unsigned char* p = slice(offset, 4).data_;
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[3]) << 24;
    }
    std::uint64_t u64(std::size_t offset) const {
        return std::uint64_t(u32(offset)) | std::uint64_t(u32(offset + 4)) << 32;
    }
    bool startsWith(const char (&signature)[3]) const {
        return size_ >= 2 && data_[0] == signature[0] && data_[1] == signature[1];
    }

private:
    // Out of line, so that slice and the readers, called for every field a walk reads, inline.
    [[noreturn]] void throwPastEnd(std::size_t offset, std::size_t length) const;

    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t origin_ = 0;
};

} // namespace quernix::hive
