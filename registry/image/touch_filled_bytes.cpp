#include "registry/image/touch_filled_bytes.h"

#include "registry/model/usable_cpus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <mutex>
#include <poll.h>
#include <shared_mutex>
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
// order (a walk of the whole hive) have those after them read ahead while the walk goes on, on
// threads that each read through a handle of their own: reading an image (checksums, copies,
// the pages filled) takes longer than walking what it holds. Past three readers, they mostly
// wait for each other in the system's page allocation.
constexpr std::size_t Chunk = std::size_t(128) << 10;
constexpr std::size_t ReadAhead = 32;
constexpr unsigned MostReaders = 3;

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

// Where a chunk is: not read yet, being read by one thread (the others wait for it), or in
// place (or given up, once the bytes cannot be filled any more).
enum class Fill : std::uint8_t { Empty, Filling, Done };

// Each thread that fills chunks reads them into a buffer of its own.
std::vector<char>& chunkBuffer() {
    thread_local std::vector<char> buffer(Chunk);
    return buffer;
}

class TouchFilledBytes : public FileBytes {
public:
    TouchFilledBytes(std::size_t size, ReadAt read, OpenReadAt another, QString displayName)
        : read_(std::move(read)), another_(std::move(another)),
          displayName_(std::move(displayName)) {
        size_ = size;
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        mapped_ = (size + page - 1) / page * page;
        chunks_ = (mapped_ + Chunk - 1) / Chunk;
        fills_ = std::make_unique<std::atomic<Fill>[]>(chunks_);
    }
    ~TouchFilledBytes() override {
        std::vector<std::thread> readers;
        {
            const std::lock_guard lock(aheadMutex_);
            stopping_ = true;
            readers.swap(readers_);
        }
        aheadWork_.notify_all();
        for (std::thread& reader : readers)
            reader.join();
        if (filler_.joinable()) {
            poke();
            filler_.join();
        }
        if (map_ != MAP_FAILED) {
            releasePages();
            munmap(map_, mapped_);
        }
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
        for (std::size_t chunk = offset / Chunk; chunk <= last; ++chunk) {
            if (fills_[chunk].load(std::memory_order_acquire) == Fill::Done) {
                // A walk in order that reaches a chunk read ahead moves the reading on.
                if (chunk >= nextTouch_.load(std::memory_order_relaxed))
                    touched(chunk);
                continue;
            }
            touched(chunk);
            if (!fill(chunk, read_))
                return release();
        }
    }

    QString readFailure() const override {
        const std::lock_guard lock(failureMutex_);
        return failure_;
    }

private:
    // Gives the pages of a large file back on several threads at once: the system frees them a
    // page at a time, which for a hive of 150 MiB took 17 ms, and drops pages, unlike unmapping
    // them, on threads side by side.
    void releasePages() const {
        constexpr std::size_t LeastPart = std::size_t(16) << 20;
        const std::size_t parts = std::min<std::size_t>(usableCpus(), mapped_ / LeastPart);
        if (parts < 2)
            return;
        const std::size_t part = (mapped_ / parts + Chunk - 1) / Chunk * Chunk;
        std::vector<std::thread> releasing;
        for (std::size_t start = part; start < mapped_; start += part) {
            try {
                releasing.emplace_back([this, start, part] { dropPages(start, part); });
            } catch (const std::system_error&) {
                break; // munmap frees the rest
            }
        }
        dropPages(0, part);
        for (std::thread& thread : releasing)
            thread.join();
    }

    void dropPages(std::size_t start, std::size_t length) const {
        madvise(static_cast<char*>(map_) + start, std::min(length, mapped_ - start), MADV_DONTNEED);
    }

    // The filler's loop: faults of code that touches bytes not read in. Once the bytes cannot be
    // filled any more, it closes the userfaultfd: the system then wakes every fault waiting and
    // drops the registration, so that what was not filled reads as zeros.
    void serveFaults() {
        while (!stopping_ && !released_)
            if (!serveOnce())
                release();
        if (released_) {
            const std::unique_lock lock(copying_);
            faults_.reset(-1);
        }
    }

    // False when the filler cannot go on.
    bool serveOnce() const {
        pollfd waits[2] = {{faults_.get(), POLLIN, 0}, {work_.get(), POLLIN, 0}};
        if (poll(waits, 2, -1) < 0)
            return errno == EINTR;
        if (waits[1].revents & POLLIN) {
            std::uint64_t count = 0;
            if (read(work_.get(), &count, sizeof count) < 0 && errno != EAGAIN)
                return false;
        }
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

    // Notes a chunk first touched; one that follows the one before closely enough has those
    // after it read ahead.
    void touched(std::size_t chunk) const {
        const std::lock_guard lock(aheadMutex_);
        const bool inOrder = lastTouched_ < chunk && chunk <= lastTouched_ + ReadAhead + 1;
        lastTouched_ = chunk;
        nextTouch_.store(chunk + 1, std::memory_order_relaxed);
        inOrderRun_ = inOrder ? inOrderRun_ + 1 : 0;
        if (!inOrder || stopping_ || released_)
            return;
        if (ahead_ <= chunk || ahead_ > chunk + 1 + ReadAhead)
            ahead_ = chunk + 1;
        aheadEnd_ = std::min(chunks_, chunk + 1 + ReadAhead);
        // The readers that open handles of their own wait for a walk that goes on in order past
        // what one reads ahead: a first view reads little, and soon.
        if (readers_.empty())
            startReaders(1);
        else if (readers_.size() == 1 && inOrderRun_ > ReadAhead)
            startReaders(std::min(usableCpus(), MostReaders));
        aheadWork_.notify_all();
    }

    // Under aheadMutex_: as many readers as `count`. Each takes the next chunk ahead, so that
    // they read at once. A walk mostly waits for them rather than taking a CPU of its own: it
    // checks the bins in order up to the first cell it reads far into the hive, which is soon.
    void startReaders(unsigned count) const {
        while (readers_.size() < count) {
            const bool first = readers_.empty();
            try {
                readers_.emplace_back([this, first] { readAhead(!first); });
            } catch (const std::system_error&) {
                return; // the walk reads what they would have
            }
        }
    }

    // The first reader reads through the file's own reader at once; the others open their own,
    // which may take a while (every segment of an EWF image is read to open it).
    void readAhead(bool throughOwn) const {
        ReadAt own;
        try {
            if (another_ && throughOwn)
                own = another_();
        } catch (const std::exception&) {
            // read through the file's first reader
        }
        const ReadAt& read = own ? own : read_;
        for (;;) {
            std::size_t chunk = 0;
            {
                std::unique_lock lock(aheadMutex_);
                // Once every chunk is in place, the readers end, and with them their handles.
                const auto over = [this] {
                    return stopping_ || released_ || inPlace_.load() == chunks_;
                };
                aheadWork_.wait(lock, [&] { return over() || ahead_ < aheadEnd_; });
                if (over())
                    return;
                chunk = ahead_++;
            }
            if (claim(chunk) && !fillClaimed(chunk, read))
                release();
        }
    }

    bool claim(std::size_t chunk) const {
        Fill empty = Fill::Empty;
        return fills_[chunk].compare_exchange_strong(empty, Fill::Filling,
                                                     std::memory_order_acquire);
    }

    // Fills the chunk through `read`, or waits for the thread that fills it; false when the copy
    // into place failed.
    bool fill(std::size_t chunk, const ReadAt& read) const {
        if (claim(chunk))
            return fillClaimed(chunk, read);
        while (fills_[chunk].load(std::memory_order_acquire) == Fill::Filling)
            fills_[chunk].wait(Fill::Filling, std::memory_order_acquire);
        return true;
    }

    // Keeps errno as the copy left it.
    bool fillClaimed(std::size_t chunk, const ReadAt& read) const {
        const bool copied = copyIn(chunk, read);
        const int error = errno;
        fills_[chunk].store(Fill::Done, std::memory_order_release);
        fills_[chunk].notify_all();
        if (++inPlace_ == chunks_) {
            // Taken, so that no reader misses this between its look and its wait.
            { const std::lock_guard lock(aheadMutex_); }
            aheadWork_.notify_all();
        }
        errno = error;
        return copied;
    }

    // Fills the chunk that holds `address`, or wakes its thread when another filled it.
    bool serve(std::uint64_t address) const {
        const std::size_t chunk = (address - reinterpret_cast<std::uintptr_t>(map_)) / Chunk;
        touched(chunk);
        if (!fill(chunk, read_))
            return false;
        const std::size_t start = chunk * Chunk;
        uffdio_range range{reinterpret_cast<std::uintptr_t>(map_) + start,
                           std::min(Chunk, mapped_ - start)};
        return ioctl(faults_.get(), UFFDIO_WAKE, &range) == 0;
    }

    // Reads the chunk and copies it in, which wakes the threads waiting for it.
    bool copyIn(std::size_t chunk, const ReadAt& read) const {
        if (released_)
            return true; // the system fills what is left with zeros
        const std::size_t start = chunk * Chunk;
        const std::size_t length = std::min(Chunk, mapped_ - start);
        const std::size_t inFile = std::min(length, size_ - start);
        std::vector<char>& buffer = chunkBuffer();
        readChunk(start, buffer.data(), inFile, read);
        std::fill(buffer.begin() + std::ptrdiff_t(inFile), buffer.begin() + std::ptrdiff_t(length),
                  0);
        uffdio_copy copy{};
        copy.dst = reinterpret_cast<std::uintptr_t>(map_) + start;
        copy.src = reinterpret_cast<std::uintptr_t>(buffer.data());
        copy.len = length;
        // The userfaultfd is closed only once no copy runs.
        const std::shared_lock lock(copying_);
        if (released_)
            return true;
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
        return true;
    }

    // What cannot be read stays zeros in `buffer`, and the failure is kept.
    void readChunk(std::size_t start, char* buffer, std::size_t length, const ReadAt& read) const {
        QString error;
        for (std::size_t done = 0; done < length;) {
            const std::int64_t got =
                read(std::int64_t(start + done), buffer + done, length - done, error);
            if (got <= 0) {
                std::fill(buffer + done, buffer + length, 0);
                keepFailure(start + done,
                            QStringLiteral("%1: cannot be read at offset %2: %3; read as zeros")
                                .arg(displayName_)
                                .arg(start + done)
                                .arg(got == 0 ? QStringLiteral("no data") : error));
                return;
            }
            done += std::size_t(got);
        }
    }

    // Of the failures, the one nearest the start is told: the first a walk in order meets,
    // whichever thread read ahead of it.
    void keepFailure(std::size_t offset, const QString& failure) const {
        const std::lock_guard lock(failureMutex_);
        if (failure_.isEmpty() || offset < failureAt_) {
            failure_ = failure;
            failureAt_ = offset;
        }
    }

    // The bytes cannot be filled any more (see serveFaults); errno says why.
    void release() const {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        keepFailure(std::size_t(-1),
                    QStringLiteral("%1: the rest of it cannot be read (%2); read as zeros")
                        .arg(displayName_, why));
        {
            const std::lock_guard lock(aheadMutex_);
            released_ = true;
        }
        aheadWork_.notify_all();
        poke();
    }

    ReadAt read_;
    OpenReadAt another_;
    QString displayName_;
    std::size_t mapped_ = 0;
    std::size_t chunks_ = 0;
    void* map_ = MAP_FAILED;
    Descriptor faults_;
    Descriptor work_; // pokes the filler to stop
    mutable std::shared_mutex copying_;
    std::unique_ptr<std::atomic<Fill>[]> fills_;
    mutable std::atomic<bool> released_ = false;
    std::atomic<bool> stopping_ = false;

    // What is read ahead, and by whom.
    mutable std::mutex aheadMutex_;
    mutable std::condition_variable aheadWork_;
    mutable std::size_t lastTouched_ = std::size_t(-1) / 2;
    mutable std::size_t inOrderRun_ = 0;
    mutable std::atomic<std::size_t> nextTouch_ = 0;
    mutable std::size_t ahead_ = 0;
    mutable std::size_t aheadEnd_ = 0;
    mutable std::vector<std::thread> readers_;
    mutable std::atomic<std::size_t> inPlace_ = 0; // chunks Done

    mutable std::mutex failureMutex_;
    mutable QString failure_;
    mutable std::size_t failureAt_ = 0;
    std::thread filler_;
};

} // namespace

std::shared_ptr<const FileBytes> bytesFilledOnTouch(std::size_t size, ReadAt read,
                                                    OpenReadAt another, QString displayName) {
    auto bytes = std::make_shared<TouchFilledBytes>(size, std::move(read), std::move(another),
                                                    std::move(displayName));
    if (size == 0 || !bytes->start())
        return nullptr;
    // Every reader starts with the file's header.
    bytes->readIn(0, 1);
    return bytes;
}

} // namespace quernix::image
