#include "registry/image/read_whole_bytes.h"

#include "registry/model/source_error.h"

#include <algorithm>
#include <new>
#include <sys/mman.h>

namespace quernix::image {
namespace {

// The size of a huge page on x86-64 and arm64, which the mapping is aligned to.
constexpr std::size_t HugePage = std::size_t(2) << 20;
constexpr std::size_t ReadStep = std::size_t(4) << 20;

class WholeBytes : public FileBytes {
public:
    explicit WholeBytes(std::size_t size) : mapped_((size + HugePage - 1) / HugePage * HugePage) {
        // One huge page more than needed, so that a start on a huge page's boundary is found.
        map_ = mmap(nullptr, mapped_ + HugePage, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map_ == MAP_FAILED)
            throw std::bad_alloc();
        const auto start =
            (reinterpret_cast<std::uintptr_t>(map_) + HugePage - 1) & ~(HugePage - 1);
        // Where the system gives no huge pages, the bytes are held in small ones.
        madvise(reinterpret_cast<void*>(start), mapped_, MADV_HUGEPAGE);
        data_ = reinterpret_cast<const char*>(start);
        size_ = size;
    }
    ~WholeBytes() override { munmap(map_, mapped_ + HugePage); }
    WholeBytes(const WholeBytes&) = delete;
    WholeBytes& operator=(const WholeBytes&) = delete;

    char* bytes() { return const_cast<char*>(data_); }

private:
    std::size_t mapped_;
    void* map_;
};

} // namespace

std::shared_ptr<const FileBytes> bytesReadWhole(std::size_t size, const ReadAt& read,
                                                const QString& displayName) {
    auto whole = std::make_shared<WholeBytes>(size);
    for (std::size_t done = 0; done < size;) {
        QString error;
        const std::int64_t got =
            read(std::int64_t(done), whole->bytes() + done, std::min(size - done, ReadStep), error);
        if (got <= 0)
            throw SourceError(QStringLiteral("%1: cannot be read at offset %2: %3")
                                  .arg(displayName)
                                  .arg(done)
                                  .arg(got == 0 ? QStringLiteral("unreadable") : error));
        done += std::size_t(got);
    }
    return whole;
}

} // namespace quernix::image
