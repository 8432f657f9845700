#include "registry/image/touch_filled_bytes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quernix::image {
namespace {

// Small, so that the first view of a large hive reads little of it, but past The Sleuth Kit's
// cache blocks of 64 KiB, which a read of one would go through, reading two. Chunks touched in
// order (a walk of the whole hive) have those after them read ahead while the walk goes on.
constexpr std::size_t Chunk = std::size_t(128) << 10;
constexpr std::size_t ReadAhead = 32;

// A descriptor closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Kernel faults are served too where the system lets this process (root, or the sysctl
// vm.unprivileged_userfaultfd); else only faults of this program's own code, which is all that
// reads a hive's bytes.
int openUserfaultfd() {
    const int flags = O_CLOEXEC | O_NONBLOCK;
    int fd = int(syscall(SYS_userfaultfd, flags));
    if (fd < 0 && errno == EPERM)
        fd = int(syscall(SYS_userfaultfd, flags | UFFD_USER_MODE_ONLY));
    if (fd < 0)
        return -1;
    uffdio_api api{};
    api.api = UFFD_API;
    if (ioctl(fd, UFFDIO_API, &api) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class TouchFilledBytes : public FileBytes {
public:
    TouchFilledBytes(std::size_t size, ReadAt read, QString displayName)
        : read_(std::move(read)), displayName_(std::move(displayName)) {
        size_ = size;
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        mapped_ = (size + page - 1) / page * page;
        chunks_ = (mapped_ + Chunk - 1) / Chunk;
        filled_ = std::make_unique<std::atomic<bool>[]>(chunks_);
    }
    ~TouchFilledBytes() override {
        if (filler_.joinable()) {
            stopping_ = true;
            poke();
            filler_.join();
        }
        if (map_ != MAP_FAILED)
            munmap(map_, mapped_);
    }
    TouchFilledBytes(const TouchFilledBytes&) = delete;
    TouchFilledBytes& operator=(const TouchFilledBytes&) = delete;

    // False when the system gives no userfaultfd or no thread.
    bool start() {
        map_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map_ == MAP_FAILED)
            return false;
        faults_.reset(openUserfaultfd());
        work_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (faults_.get() < 0 || work_.get() < 0)
            return false;
        uffdio_register range{};
        range.range.start = reinterpret_cast<std::uintptr_t>(map_);
        range.range.len = mapped_;
        range.mode = UFFDIO_REGISTER_MODE_MISSING;
        if (ioctl(faults_.get(), UFFDIO_REGISTER, &range) != 0)
            return false;
        try {
            filler_ = std::thread([this] { serveFaults(); });
        } catch (const std::system_error&) {
            return false;
        }
        data_ = static_cast<const char*>(map_);
        return true;
    }

    bool fillsOnTouch() const override { return true; }

    void readIn(std::size_t offset, std::size_t length) const override {
        if (length == 0 || offset >= size_)
            return;
        const std::size_t last = (std::min(offset + length, size_) - 1) / Chunk;
        for (std::size_t chunk = offset / Chunk; chunk <= last; ++chunk)
            if (!filled_[chunk].load(std::memory_order_acquire)) {
                const std::lock_guard lock(fillMutex_);
                if (touched(chunk))
                    poke();
                if (!fillChunk(chunk))
                    return release();
            }
    }

    QString readFailure() const override {
        const std::lock_guard lock(failureMutex_);
        return failure_;
    }

private:
    // The filler's loop: faults of code that touches bytes not read in, and reading ahead. Once
    // the bytes cannot be filled any more, it closes the userfaultfd: the system then wakes every
    // fault waiting and drops the registration, so that what was not filled reads as zeros.
    void serveFaults() {
        while (!stopping_ && !released_)
            if (!serveOnce())
                release();
        if (released_) {
            const std::lock_guard lock(fillMutex_);
            faults_.reset(-1);
        }
    }

    // False when the filler cannot go on.
    bool serveOnce() const {
        pollfd waits[2] = {{faults_.get(), POLLIN, 0}, {work_.get(), POLLIN, 0}};
        const bool ahead = readingAhead();
        const int ready = poll(waits, 2, ahead ? 0 : -1);
        if (ready < 0)
            return errno == EINTR;
        if (waits[1].revents & POLLIN) {
            std::uint64_t count = 0;
            if (read(work_.get(), &count, sizeof count) < 0 && errno != EAGAIN)
                return false;
        }
        if (ready == 0 && ahead)
            readAhead();
        if (!(waits[0].revents & POLLIN))
            return true;
        uffd_msg messages[16];
        const ssize_t got = read(faults_.get(), messages, sizeof messages);
        if (got < 0)
            return errno == EAGAIN || errno == EINTR;
        for (std::size_t i = 0; i < std::size_t(got) / sizeof(uffd_msg); ++i)
            if (messages[i].event == UFFD_EVENT_PAGEFAULT &&
                !serve(messages[i].arg.pagefault.address))
                return false;
        return true;
    }

    void poke() const {
        const std::uint64_t one = 1;
        // Fails only when the count is at its limit, when the filler has been poked already.
        [[maybe_unused]] const ssize_t written = write(work_.get(), &one, sizeof one);
    }

    // Notes a chunk first touched; true when it follows the one before closely enough to read
    // on ahead of it.
    bool touched(std::size_t chunk) const {
        const bool inOrder = lastTouched_ < chunk && chunk <= lastTouched_ + ReadAhead + 1;
        lastTouched_ = chunk;
        if (inOrder) {
            ahead_ = chunk + 1;
            aheadEnd_ = std::min(chunks_, chunk + 1 + ReadAhead);
        }
        return inOrder;
    }

    bool readingAhead() const {
        const std::lock_guard lock(fillMutex_);
        return ahead_ < aheadEnd_;
    }

    void readAhead() const {
        const std::lock_guard lock(fillMutex_);
        if (ahead_ < aheadEnd_ && !fillChunk(ahead_++))
            release();
    }

    // Fills the chunk that holds `address`, or wakes its thread when it was filled since.
    bool serve(std::uint64_t address) const {
        const std::lock_guard lock(fillMutex_);
        const std::size_t chunk = (address - reinterpret_cast<std::uintptr_t>(map_)) / Chunk;
        touched(chunk);
        if (!filled_[chunk].load(std::memory_order_relaxed))
            return fillChunk(chunk);
        const std::size_t start = chunk * Chunk;
        uffdio_range range{reinterpret_cast<std::uintptr_t>(map_) + start,
                           std::min(Chunk, mapped_ - start)};
        return ioctl(faults_.get(), UFFDIO_WAKE, &range) == 0;
    }

    // Reads the chunk and copies it in, which wakes the threads waiting for it; under fillMutex_.
    bool fillChunk(std::size_t chunk) const {
        if (filled_[chunk].load(std::memory_order_relaxed))
            return true;
        if (released_)
            return true; // the system fills what is left with zeros
        const std::size_t start = chunk * Chunk;
        const std::size_t length = std::min(Chunk, mapped_ - start);
        const std::size_t inFile = std::min(length, size_ - start);
        buffer_.resize(Chunk);
        readChunk(start, buffer_.data(), inFile);
        std::fill(buffer_.begin() + std::ptrdiff_t(inFile),
                  buffer_.begin() + std::ptrdiff_t(length), 0);
        uffdio_copy copy{};
        copy.dst = reinterpret_cast<std::uintptr_t>(map_) + start;
        copy.src = reinterpret_cast<std::uintptr_t>(buffer_.data());
        copy.len = length;
        while (ioctl(faults_.get(), UFFDIO_COPY, &copy) != 0) {
            if (errno != EAGAIN)
                return false;
            // Part of it was copied before the system asked to be tried again.
            const auto done = static_cast<std::size_t>(std::max<std::int64_t>(copy.copy, 0));
            copy.dst += done;
            copy.src += done;
            copy.len -= done;
            copy.copy = 0;
        }
        filled_[chunk].store(true, std::memory_order_release);
        return true;
    }

    // What cannot be read stays zeros in `buffer`, and the first such failure is kept.
    void readChunk(std::size_t start, char* buffer, std::size_t length) const {
        QString error;
        for (std::size_t done = 0; done < length;) {
            const std::int64_t got =
                read_(std::int64_t(start + done), buffer + done, length - done, error);
            if (got <= 0) {
                std::fill(buffer + done, buffer + length, 0);
                keepFailure(QStringLiteral("%1: cannot be read at offset %2: %3; read as zeros")
                                .arg(displayName_)
                                .arg(start + done)
                                .arg(got == 0 ? QStringLiteral("no data") : error));
                return;
            }
            done += std::size_t(got);
        }
    }

    void keepFailure(const QString& failure) const {
        const std::lock_guard lock(failureMutex_);
        if (failure_.isEmpty())
            failure_ = failure;
    }

    // The bytes cannot be filled any more (see serveFaults); errno says why.
    void release() const {
        keepFailure(QStringLiteral("%1: the rest of it cannot be read (%2); read as zeros")
                        .arg(displayName_, QString::fromLocal8Bit(strerror(errno))));
        released_ = true;
        poke();
    }

    ReadAt read_;
    QString displayName_;
    std::size_t mapped_ = 0;
    std::size_t chunks_ = 0;
    void* map_ = MAP_FAILED;
    Descriptor faults_;
    Descriptor work_; // pokes the filler: to read ahead, or to stop
    std::unique_ptr<std::atomic<bool>[]> filled_;
    mutable std::atomic<bool> released_ = false;
    std::atomic<bool> stopping_ = false;

    // One chunk is read at a time; these go with it.
    mutable std::mutex fillMutex_;
    mutable std::vector<char> buffer_;
    mutable std::size_t lastTouched_ = std::size_t(-1) / 2;
    mutable std::size_t ahead_ = 0;
    mutable std::size_t aheadEnd_ = 0;

    mutable std::mutex failureMutex_;
    mutable QString failure_;
    std::thread filler_;
};

} // namespace

std::shared_ptr<const FileBytes> bytesFilledOnTouch(std::size_t size, ReadAt read,
                                                    QString displayName) {
    auto bytes = std::make_shared<TouchFilledBytes>(size, std::move(read), std::move(displayName));
    if (size == 0 || !bytes->start())
        return nullptr;
    // Every reader starts with the file's header.
    bytes->readIn(0, 1);
    return bytes;
}

} // namespace quernix::image
