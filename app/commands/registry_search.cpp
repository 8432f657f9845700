#include "app/commands/registry_search.h"

#include "app/commands/find_line.h"
#include "app/commands/found_value.h"
#include "app/commands/key_path.h"
#include "registry/model/source_error.h"
#include "registry/model/tree_walk.h"
#include "registry/names/root_keys.h"
#include "registry/records/record_writer.h"

#include <QSet>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quernix {
namespace {

// Keys this many levels below a root start the subtrees the threads claim; the keys above them
// are walked by every thread and each searched by the one that claims it.
constexpr std::size_t ShareDepth = 3;

// How much output threads that run ahead of the writer may hold before they wait for it, so that
// a slow reader of a search matching everything does not make memory grow with the output.
constexpr qsizetype HeldBytesLimit = 32 * 1024 * 1024;
// A thread's output past which it hands its run of claims to the writer.
constexpr std::size_t PieceBytes = 256 * 1024;

// The output of the claims numbered [first, end), in the order of the walk.
struct Piece {
    std::size_t end = 0;
    std::string lines;
};

// The pieces of output in the order of the walk, written as soon as all before them are.
class OrderedOutput {
public:
    explicit OrderedOutput(regfile::OutputSink& out) : out_(out) {}

    // For a search on the writer's own thread, which publishes its pieces in order and so may
    // write each at once.
    void writeAsPublished() { writesAsPublished_ = true; }

    // Never waits for the piece the writer needs next: the thread that claimed it has published
    // all its pieces before it, so waiting here cannot hold the writer up while the threads
    // number the pieces alike.
    void publish(std::size_t first, Piece piece) {
        if (writesAsPublished_) {
            write(piece.lines);
            return;
        }
        std::unique_lock lock(mutex_);
        heldBytes_ += qsizetype(piece.lines.size());
        pieces_.emplace(first, std::move(piece));
        const auto mayGoOn = [&] {
            return heldBytes_ <= HeldBytesLimit || first <= written_ || cancelled_;
        };
        if (!mayGoOn()) {
            const auto waiting = waiting_.insert(first);
            ready_.notify_all();
            room_.wait(lock, mayGoOn);
            waiting_.erase(waiting);
        }
        // Only the piece the writer waits for wakes it: waking it for every piece costs more
        // than the search of many small keys.
        if (first == written_)
            ready_.notify_all();
    }
    // A thread is done and tells how many pieces there are. A source that changes on disk
    // meanwhile may show each thread other keys, and the threads then number them apart.
    void finish(std::size_t count) {
        std::lock_guard lock(mutex_);
        if (finished_ > 0 && count != total_)
            disagree_ = true;
        total_ = count;
        ++finished_;
        ready_.notify_all();
    }
    void fail(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        if (!error_)
            error_ = std::move(error);
        ++finished_;
        cancelled_ = true;
        ready_.notify_all();
        room_.notify_all();
    }
    bool cancelled() const { return cancelled_; }
    bool wroteAny() const { return wroteAny_; }

    // Writes every piece in order until all `threads` are done; rethrows a thread's failure.
    void writeAll(unsigned threads) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (error_)
                std::rethrow_exception(error_);
            const auto next = pieces_.find(written_);
            if (next != pieces_.end()) {
                std::string lines = std::move(next->second.lines);
                written_ = next->second.end;
                pieces_.erase(next);
                lock.unlock();
                try {
                    write(lines);
                } catch (...) {
                    lock.lock();
                    cancelled_ = true;
                    room_.notify_all();
                    throw;
                }
                lock.lock();
                heldBytes_ -= qsizetype(lines.size());
                room_.notify_all();
                continue;
            }
            // A piece that no thread numbered alike would be waited for in vain, by threads that
            // are done or that cannot go on until it is written.
            const bool stuck = finished_ < threads && finished_ + waiting_.size() == threads &&
                               heldBytes_ > HeldBytesLimit && *waiting_.begin() > written_;
            if ((finished_ == threads && disagree_) || stuck) {
                cancelled_ = true;
                room_.notify_all();
                throw SourceError(QStringLiteral("the sources changed on disk while they were "
                                                 "searched; search again"));
            }
            if (finished_ == threads && written_ >= total_)
                return;
            ready_.wait(lock);
        }
    }

private:
    void write(const std::string& lines) {
        if (!lines.empty()) {
            out_.write(lines.data(), lines.size());
            wroteAny_ = true;
        }
    }

    regfile::OutputSink& out_;
    bool writesAsPublished_ = false;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::map<std::size_t, Piece> pieces_;
    qsizetype heldBytes_ = 0;
    std::size_t written_ = 0;
    std::size_t total_ = 0;
    unsigned finished_ = 0;
    // The pieces of the threads waiting for the writer to catch up.
    std::multiset<std::size_t> waiting_;
    bool disagree_ = false;
    std::exception_ptr error_;
    std::atomic<bool> cancelled_ = false;
    bool wroteAny_ = false;
};

// One report of each warning, from whichever thread meets it first.
class OnceWarnings {
public:
    explicit OnceWarnings(WarningSink warn) : warn_(std::move(warn)) {}
    WarningSink sink() {
        return WarningSink([this](const QString& message) { once(message, false); },
                           [this](const QString& note) { once(note, true); });
    }

private:
    void once(const QString& message, bool note) {
        std::lock_guard lock(mutex_);
        if (!given_.contains(message)) {
            given_.insert(message);
            note ? warn_.note(message) : warn_(message);
        }
    }

    WarningSink warn_;
    std::mutex mutex_;
    QSet<QString> given_;
};

class Searcher {
public:
    Searcher(const FindPattern& pattern, SearchScope scope, MatchFormat format, WarningSink warn)
        : pattern_(pattern), scope_(scope), format_(format), warn_(std::move(warn)),
          // Data other than text is searched in renderings that its stored bytes do not hold.
          sought_(scope.data && pattern_.mayBeFoundInHex() ? nullptr : pattern_.asciiFinder()) {}

    // Any matches of the key and its values, as lines, appended to `lines`.
    void search(const WalkedKey& walked, std::string& lines) const {
        if (scope_.keys && !walked.name.isEmpty() && pattern_.foundIn(walked.name)) {
            if (format_ == MatchFormat::Text) {
                appendFindField(lines, walked.path);
                lines += '\n';
            } else {
                records::appendKeyRecord(lines, recordFormat(), walked.path,
                                         records::readStoredFacts(walked.key), warn_);
            }
        }
        if (!scope_.names && !scope_.data)
            return;
        const auto found = [&](const Value& value) {
            if (!matches(value))
                return;
            if (format_ == MatchFormat::Text) {
                appendLeadingFields(lines, {walked.path, listedName(value)});
                appendDataField(lines, value);
                lines += '\n';
            } else {
                records::appendValueRecord(lines, recordFormat(), walked.path,
                                           walked.key.storedIn(), value);
            }
        };
        // Through a reference, which std::function holds without allocating.
        walked.key.visitValues(std::ref(found), sought_);
    }

private:
    records::RecordFormat recordFormat() const {
        return format_ == MatchFormat::Csv ? records::RecordFormat::Csv
                                           : records::RecordFormat::JsonLines;
    }

    bool matches(const Value& value) const {
        if (scope_.names && pattern_.foundIn(value.name))
            return true;
        if (!scope_.data)
            return false;
        return foundInData(value, pattern_);
    }

    const TextPattern pattern_;
    const SearchScope scope_;
    const MatchFormat format_;
    const WarningSink warn_;
    const AsciiFinder* const sought_;
};

// Where a search walks from: each root, or the one key asked for.
std::vector<FoundKey> searchedKeys(const Roots& roots, const std::optional<QString>& key) {
    std::vector<FoundKey> keys;
    if (key) {
        auto found = findKey(roots, *key);
        if (!found)
            throw SourceError(QStringLiteral("no key %1 in the sources").arg(*key));
        keys.push_back(std::move(*found));
        return keys;
    }
    for (std::size_t root = 0; root < RootCount; ++root)
        if (roots[root])
            keys.push_back({roots[root], QLatin1String(rootName(static_cast<Root>(root)))});
    return keys;
}

// The keys near where the search starts, numbered in the order of the walk, each searched (with
// everything below it at ShareDepth) by the first thread to reach it. Every thread passes the
// numbers in order, and a number it does not take was taken, so all below `next_` are taken and
// only `next_` is free.
class Claims {
public:
    bool take(std::size_t number) {
        return next_.compare_exchange_strong(number, number + 1, std::memory_order_relaxed);
    }

private:
    std::atomic<std::size_t> next_ = 0;
};

// One thread's walk: through the keys near where the search starts, numbering each, searching
// those it claims.
void searchShare(const std::vector<FoundKey>& starts, const Searcher& searcher, Claims& claims,
                 OrderedOutput& output, const WarningSink& warn) {
    std::size_t number = 0;
    // The run of claims this thread holds in a row, [first, number), published as one piece
    // when another thread takes the next or its output grows large.
    std::optional<std::size_t> first;
    std::string lines;
    const auto publish = [&] {
        if (first)
            output.publish(*first, {number, std::exchange(lines, std::string())});
        first.reset();
    };
    const auto claim = [&] {
        const bool mine = claims.take(number);
        if (!mine || lines.size() >= PieceBytes)
            publish();
        if (mine && !first)
            first = number;
        ++number;
        return mine;
    };
    for (const FoundKey& start : starts) {
        if (output.cancelled())
            break;
        // The key asked for is searched by its own name too; a root has none.
        const QString startName = start.depth == 0 ? QString() : start.path.section(u'\\', -1);
        walkTree(
            start.key, start.path, start.depth,
            [&](const WalkedKey& walked) {
                if (output.cancelled())
                    return false;
                // A key at ShareDepth was claimed before it was made.
                if (walked.depth >= ShareDepth) {
                    searcher.search(walked, lines);
                    return true;
                }
                if (claim()) {
                    if (walked.depth == 0)
                        searcher.search({walked.path, startName, walked.key, 0, walked.cutOff},
                                        lines);
                    else
                        searcher.search(walked, lines);
                }
                return true;
            },
            warn,
            // The subtrees other threads claim are not made here, however wide the keys above.
            [&](std::size_t depth) { return depth != ShareDepth || claim(); });
    }
    publish();
    output.finish(number);
}

} // namespace

bool searchRegistry(const OpenRoots& open, const FindPattern& pattern, SearchScope scope,
                    regfile::OutputSink& out, const WarningSink& warn, unsigned threads,
                    const std::optional<QString>& key, MatchFormat format) {
    threads = std::max(threads, 1u);
    OnceWarnings warnings(warn);
    OrderedOutput output(out);
    // Opened before any thread starts, so that a source that cannot be opened stops the search.
    const Roots roots = open(warnings.sink());
    const std::vector<FoundKey> starts = searchedKeys(roots, key);
    if (format == MatchFormat::Csv) {
        const std::string header = std::string(records::csvHeader()) + "\r\n";
        out.write(header.data(), header.size());
    }
    Claims claims;
    if (threads == 1) {
        // Starting a thread and waiting for it would take longer than a small search.
        output.writeAsPublished();
        searchShare(starts, Searcher(pattern, scope, format, warnings.sink()), claims, output,
                    warnings.sink());
        return output.wroteAny();
    }
    std::vector<std::thread> workers;
    for (unsigned index = 0; index < threads; ++index) {
        workers.emplace_back([&] {
            try {
                const Searcher searcher(pattern, scope, format, warnings.sink());
                searchShare(starts, searcher, claims, output, warnings.sink());
            } catch (...) {
                output.fail(std::current_exception());
            }
        });
    }
    try {
        output.writeAll(threads);
    } catch (...) {
        for (auto& worker : workers)
            worker.join();
        throw;
    }
    for (auto& worker : workers)
        worker.join();
    return output.wroteAny();
}

} // namespace quernix
