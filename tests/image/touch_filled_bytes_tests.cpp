// A file's bytes read from where it lies only where first touched: they read as the file, on any
// number of threads at once and when read ahead, and what cannot be read reads as zeros with the
// reason kept; no touch ever waits for good.
#include "registry/image/touch_filled_bytes.h"
#include "registry/model/usable_cpus.h"
#include "tests/support/refuse_calls.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quernix::image {
namespace {

constexpr std::size_t FileSize = (std::size_t(1) << 20) + 1000; // a part page at the end
constexpr std::int64_t Unreadable = 300000;

char patternAt(std::size_t offset) {
    return char(offset * 7 + offset / 4096);
}

struct Reading {
    const char* name;
    std::size_t mostPerRead; // how much one read gives at most
    // Where reads fail: -1 (an error), or give nothing (0: the data ends there); none when -1.
    std::int64_t failsAt;
    std::int64_t failure;
    const char* told;
};

const Reading Readings[] = {
    {"whole_reads", FileSize, -1, 0, ""},
    {"short_reads", 1000, -1, 0, ""},
    {"error_midway", FileSize, Unreadable, -1,
     "f: cannot be read at offset 300000: bad sector; read as zeros"},
    {"data_ends_midway", 4096, Unreadable, 0,
     "f: cannot be read at offset 300000: no data; read as zeros"},
};

ReadAt readerFor(const Reading& reading, std::atomic<std::size_t>* read = nullptr,
                 std::size_t fileSize = FileSize) {
    return [reading, read, fileSize](std::int64_t offset, char* buffer, std::size_t length,
                                     QString& error) -> std::int64_t {
        if (reading.failsAt >= 0 && offset <= reading.failsAt &&
            reading.failsAt < offset + std::int64_t(length)) {
            if (offset == reading.failsAt) {
                error = QStringLiteral("bad sector");
                return reading.failure;
            }
            length = std::size_t(reading.failsAt - offset);
        }
        length = std::min({length, reading.mostPerRead, fileSize - std::size_t(offset)});
        for (std::size_t i = 0; i < length; ++i)
            buffer[i] = patternAt(std::size_t(offset) + i);
        if (read)
            *read += length;
        return std::int64_t(length);
    };
}

class TouchFilled : public ::testing::TestWithParam<Reading> {};

// Byte `i` is the file's, or a zero from where reading fails on.
bool readsAsTheFile(const FileBytes& bytes, std::size_t i, std::int64_t failsAt) {
    const bool zeroed = failsAt >= 0 && i >= std::size_t(failsAt) && bytes.data()[i] == 0;
    return zeroed || bytes.data()[i] == patternAt(i);
}

TEST_P(TouchFilled, ReadsAsTheFileWithWhatCannotBeReadAsZeros) {
    const Reading& reading = GetParam();
    const auto bytes = bytesFilledOnTouch(FileSize, readerFor(reading), {}, QStringLiteral("f"));
    if (!bytes)
        GTEST_SKIP() << "this system gives no userfaultfd: files are read whole";
    ASSERT_EQ(bytes->size(), FileSize);
    EXPECT_TRUE(bytes->fillsOnTouch());
    // Backwards, so that a chunk is first touched in its middle and at its end.
    for (std::size_t i = FileSize; i-- > 0;)
        ASSERT_TRUE(readsAsTheFile(*bytes, i, reading.failsAt)) << "at " << i;
    if (reading.failsAt >= 0) {
        EXPECT_EQ(bytes->data()[reading.failsAt], 0);
        EXPECT_EQ(bytes->data()[reading.failsAt - 1], patternAt(std::size_t(reading.failsAt) - 1));
    }
    EXPECT_EQ(bytes->readFailure().toStdString(), reading.told);
}

// Read in order, as a walk of the whole file reads it: what follows is read ahead on other
// threads, through readers of their own once the walk goes on, and reads alike; a failure met
// by one of them, far into the file, is told as the walk would have told it.
TEST_P(TouchFilled, ReadInOrderReadsAheadAsTheFile) {
    constexpr std::size_t Size = (std::size_t(16) << 20) + 1000;
    constexpr std::int64_t FarIn = std::int64_t(12) << 20;
    Reading reading = GetParam();
    QString told = QString::fromLatin1(reading.told);
    if (reading.failsAt >= 0) {
        told.replace(QString::number(reading.failsAt), QString::number(reading.failsAt + FarIn));
        reading.failsAt += FarIn;
    }
    const auto bytes = bytesFilledOnTouch(
        Size, readerFor(reading, nullptr, Size),
        [reading] { return readerFor(reading, nullptr, Size); }, "f");
    if (!bytes)
        GTEST_SKIP() << "this system gives no userfaultfd: files are read whole";
    for (std::size_t at = 0; at < Size; at += 4096) {
        bytes->readIn(at, 4096);
        for (std::size_t i = at; i < std::min(at + 4096, Size); ++i)
            ASSERT_TRUE(readsAsTheFile(*bytes, i, reading.failsAt)) << "at " << i;
    }
    if (reading.failsAt >= 0) {
        EXPECT_EQ(bytes->data()[reading.failsAt], 0);
    }
    EXPECT_EQ(bytes->readFailure().toStdString(), told.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Readings, TouchFilled, ::testing::ValuesIn(Readings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TouchFilledBytes, ReadsWhereTouchedAndServesThreadsAtOnce) {
    std::atomic<std::size_t> read = 0;
    const auto bytes = bytesFilledOnTouch(FileSize, readerFor(Readings[0], &read), {}, "f");
    if (!bytes)
        GTEST_SKIP() << "this system gives no userfaultfd: files are read whole";
    const std::size_t atOpen = read;
    EXPECT_LT(atOpen, FileSize / 4) << "opening read most of the file";
    EXPECT_EQ(bytes->data()[FileSize - 1], patternAt(FileSize - 1));
    EXPECT_GT(read, atOpen);
    EXPECT_LT(read - atOpen, FileSize / 4) << "one touch read most of the file";
    std::atomic<bool> same = true;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread in an order of its own over the file's pages; half of them read the
            // bytes in first, as the hive reader does.
            for (std::size_t step = 0; step < FileSize / 4096; ++step) {
                const std::size_t at = ((step * 37 + t * 11) % (FileSize / 4096)) * 4096 + t;
                if (t % 2 == 1)
                    bytes->readIn(at, 4096);
                if (bytes->data()[at] != patternAt(at))
                    same = false;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(same);
}

// A first view touches little of a file, and opens no other handle on the image for reading
// ahead; a walk that goes on in order has readers of their own read ahead of it where there
// are CPUs for more than one. The file is large enough for its pages to be given back on
// threads of their own.
TEST(TouchFilledBytes, OpensReadersOfTheirOwnForALongWalkInOrder) {
    constexpr std::size_t Size = (std::size_t(40) << 20) + 1000;
    std::atomic<int> opened = 0;
    const auto bytes = bytesFilledOnTouch(
        Size, readerFor(Readings[0], nullptr, Size),
        [&] {
            ++opened;
            return readerFor(Readings[0], nullptr, Size);
        },
        "f");
    if (!bytes)
        GTEST_SKIP() << "this system gives no userfaultfd: files are read whole";
    std::size_t at = 0;
    for (; at < (std::size_t(1) << 20); at += 4096)
        bytes->readIn(at, 1);
    EXPECT_EQ(opened, 0) << "a short walk opened readers of their own";
    for (; at < Size; at += 4096)
        bytes->readIn(at, 1);
    if (usableCpus() > 1) {
        // They open their handles on threads of their own.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (opened == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(opened, 0);
    }
    for (std::size_t i = 0; i < Size; i += 999)
        ASSERT_EQ(bytes->data()[i], patternAt(i)) << "at " << i;
}

// Where the system refuses userfaultfd, there are no such bytes, and the caller reads the file
// whole.
TEST(TouchFilledBytesDeathTest, AreNoneWhereTheSystemRefusesUserfaultfd) {
    EXPECT_EXIT(
        {
            if (!testing::refuseUserfaultfd())
                _exit(2);
            _exit(bytesFilledOnTouch(FileSize, readerFor(Readings[0]), {}, "f") ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The thread that fills the bytes fails once it has read a chunk past the header (the system
// refuses it the copy into place, as it would short of memory): a touch of what it was filling,
// and of everything not filled yet, reads zeros at once, and why is told.
TEST(TouchFilledBytesDeathTest, ReadAsZerosOnceTheFillerFails) {
    EXPECT_EXIT(
        {
            alarm(20); // a touch that waited for good ends the child by its signal
            const std::thread::id opening = std::this_thread::get_id();
            const ReadAt whole = readerFor(Readings[0]);
            const auto bytes = bytesFilledOnTouch(
                FileSize,
                [&](std::int64_t offset, char* buffer, std::size_t length, QString& error) {
                    if (std::this_thread::get_id() != opening &&
                        !testing::refuseCalls(SYS_ioctl, ENOMEM, UFFDIO_COPY))
                        _exit(2);
                    return whole(offset, buffer, length, error);
                },
                {}, "f");
            if (!bytes)
                _exit(0); // no userfaultfd here: nothing to fail
            // Its first fault is the filler's first read.
            const bool lastZero = bytes->data()[FileSize - 1] == 0;
            bool headerAsFile = true;
            bool asFileOrZeros = true;
            for (std::size_t i = 0; i < FileSize; ++i) {
                const char at = bytes->data()[i];
                headerAsFile &= i >= 4096 || at == patternAt(i);
                asFileOrZeros &= at == patternAt(i) || at == 0;
            }
            bytes->readIn(0, FileSize);
            const bool told = bytes->readFailure() ==
                              "f: the rest of it cannot be read (Cannot allocate memory); read as "
                              "zeros";
            _exit(lastZero && headerAsFile && asFileOrZeros && told ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace quernix::image
