#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace quernix::wine::detail {

// Where the parts of [begin, end) start, for up to maxParts parts of at least minPartBytes each,
// about equal: begin, then for each further part the place nextSplit(target) gives at or after
// its target (nullptr when there is none).
std::vector<const char*> partStarts(const char* begin, const char* end, std::size_t maxParts,
                                    std::size_t minPartBytes,
                                    const std::function<const char*(const char*)>& nextSplit);

// Runs work(0) ... work(count - 1), each on a thread of its own but the first on this one;
// rethrows the first exception any of them threw.
template <typename Work> void inParallel(std::size_t count, const Work& work) {
    std::vector<std::exception_ptr> errors(count);
    auto run = [&](std::size_t k) {
        try {
            work(k);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t k = 1; k < count; ++k)
            workers.emplace_back(run, k);
        run(0);
    }
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace quernix::wine::detail
