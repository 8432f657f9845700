/*
 * Searches the registry with one producer and several workers. The calling thread copies keys into
 * numbered batches; workers take them from queue_, match them and file the results under the same
 * numbers. The calling thread writes the results by number, so the output order does not depend on
 * which worker finishes first. mutex_ guards queue_, results_ and stopping_, while batch_,
 * submitted_, written_ and matched_ are used by the calling thread alone. finish must follow the
 * last add, as it sends the partly filled batch and waits for the rest.
 */
#include "app/registry_search.h"

#include "app/found_value.h"
#include "registry/dispatch/root_keys.h"
#include "registry/model/tree_walk.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quernix {
namespace {

// A key as the walk read it, for a worker to search.
struct ReadKey {
    QString path;
    QString name;
    std::vector<Value> values;
};

struct Batch {
    std::size_t number = 0;
    std::vector<ReadKey> keys;
};

struct Result {
    QByteArray lines;
    bool matched = false;
};

// Keys handed to a worker at once, and how many batches may wait, so memory stays bounded.
constexpr std::size_t KeysPerBatch = 256;
// With 4 threads the limit is 16 batches, so at most 4096 keys are submitted but unwritten when
// submit returns.
constexpr std::size_t BatchesPerThread = 4;

class Search {
public:
    Search(const PatternSpec& pattern, SearchScope scope, regfile::OutputSink& out,
           unsigned threads)
        : pattern_(pattern), scope_(scope), out_(out), limit_(threads * BatchesPerThread) {
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    }
    // Also reached when the walk or the sink throws; a thread still joinable at its destruction
    // would end the program.
    ~Search() { stop(); }

    void add(const QString& path, QStringView name, Key& key) {
        ReadKey found{path, name.toString(), {}};
        // A search of key names alone reads no values, which leaves the workers' value loop
        // nothing to do.
        if (scope_.names || scope_.data) {
            const std::size_t count = key.valueCount();
            found.values.reserve(count);
            for (std::size_t i = 0; i < count; ++i)
                found.values.push_back(key.value(i));
        }
        batch_.keys.push_back(std::move(found));
        if (batch_.keys.size() == KeysPerBatch)
            submit();
    }

    // Waits for every batch and writes what is left; whether anything matched.
    bool finish() {
        submit();
        std::unique_lock lock(mutex_);
        writeReady(lock, submitted_);
        return matched_;
    }

private:
    void submit() {
        // finish gets here with an empty batch when nothing was added or the key count is a
        // multiple of 256.
        if (batch_.keys.empty())
            return;
        batch_.number = submitted_++;
        std::unique_lock lock(mutex_);
        queue_.push_back(std::move(batch_));
        // A moved-from batch has no dependable content, so filling starts again from a new one.
        batch_ = Batch{};
        wake_.notify_one();
        // Too many batches out: write the finished ones in order until there is room.
        writeReady(lock, submitted_ > limit_ ? submitted_ - limit_ : 0);
    }

    // Writes results in order until `until` batches are written, waiting where needed.
    void writeReady(std::unique_lock<std::mutex>& lock, std::size_t until) {
        // Ready results are written even past `until`; it decides only whether to wait for a
        // missing one. With limit_ 16, the 17th batch gives `until` 1: the loop waits for batch 0,
        // then writes on until the first gap.
        for (;;) {
            const auto next = results_.find(written_);
            if (next == results_.end()) {
                if (written_ >= until)
                    return;
                // A wakeup may be spurious or announce a later batch, so the loop looks for
                // written_ again.
                done_.wait(lock);
                continue;
            }
            // The result is taken out of the map before unlocking, as workers add to the map
            // meanwhile. Writing without the lock lets them go on, and if the sink throws, the
            // mutex is already free for stop.
            Result result = std::move(next->second);
            results_.erase(next);
            ++written_;
            matched_ = matched_ || result.matched;
            lock.unlock();
            if (!result.lines.isEmpty())
                out_.write(result.lines.constData(), static_cast<std::size_t>(result.lines.size()));
            lock.lock();
        }
    }

    void work() {
        // Each worker builds its own pattern, before taking the lock, so no matcher is shared
        // between threads.
        const TextPattern pattern(pattern_);
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // An empty queue here means stopping. Batches still queued are searched first, even
            // after stop has been called.
            if (queue_.empty())
                return;
            Batch batch = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            Result result = searchBatch(batch, pattern);
            lock.lock();
            results_.emplace(batch.number, std::move(result));
            done_.notify_all();
        }
    }

    Result searchBatch(const Batch& batch, const TextPattern& pattern) const {
        Result result;
        for (const ReadKey& key : batch.keys) {
            // A key with an empty name gives no line, even for a pattern that matches empty text.
            if (scope_.keys && !key.name.isEmpty() && pattern.foundIn(key.name))
                appendLine(result, {key.path});
            for (const Value& value : key.values) {
                // One line per value, even when both its name and its data match.
                if (matches(value, pattern))
                    appendLine(result, {key.path, listedName(value), dataLine(value)});
            }
        }
        return result;
    }

    bool matches(const Value& value, const TextPattern& pattern) const {
        // The stored name is tested, not the label listedName prints, so an unnamed value is not
        // found by its label.
        if (scope_.names && pattern.foundIn(value.name))
            return true;
        if (!scope_.data)
            return false;
        for (const QString& text : searchedData(value))
            if (pattern.foundIn(text))
                return true;
        return false;
    }

    static void appendLine(Result& result, const QStringList& fields) {
        result.lines += fields.join(u'\t').toUtf8();
        result.lines += '\n';
        result.matched = true;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex, so that a worker cannot test the condition, miss the
            // notification and then sleep for good.
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& worker : workers_)
            worker.join();
    }

    const PatternSpec pattern_;
    const SearchScope scope_;
    regfile::OutputSink& out_;
    const std::size_t limit_;
    Batch batch_;
    std::size_t submitted_ = 0;
    std::size_t written_ = 0;
    bool matched_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Batch> queue_;
    std::map<std::size_t, Result> results_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace

bool searchRoots(const Roots& roots, const PatternSpec& pattern, SearchScope scope,
                 regfile::OutputSink& out, const WarningSink& warn, unsigned threads) {
    // With no worker nothing would ever reach results_, and finish would wait forever; zero
    // therefore becomes one.
    Search search(pattern, scope, out, std::max(threads, 1u));
    for (std::size_t i = 0; i < RootCount; ++i) {
        if (!roots[i])
            continue;
        walkTree(
            roots[i], QLatin1String(rootName(static_cast<Root>(i))),
            [&](const WalkedKey& walked) {
                search.add(walked.path, walked.name, walked.key);
                return true;
            },
            warn);
    }
    return search.finish();
}

} // namespace quernix
