#include "util/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace trovix::parallel {
namespace {

constexpr std::size_t kMaxHelpers = 7;
constexpr std::size_t kPartsPerThread = 4;

std::size_t helperCount() {
    static const std::size_t helpers =
        std::min<std::size_t>(kMaxHelpers, std::max(1u, std::thread::hardware_concurrency()) - 1);
    return helpers;
}

// One runParts call. Whoever takes part claims parts one by one; `part` is
// called only for a claimed part, so only while the caller still waits for it.
struct Job {
    const std::function<void(std::size_t)>* part;
    std::size_t count;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;
    std::condition_variable allDone;
    std::exception_ptr error;

    void work() {
        for (std::size_t k = next++; k < count; k = next++) {
            try {
                (*part)(k);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!error) error = std::current_exception();
            }
            if (++done == count) {
                std::lock_guard lock(mutex);
                allDone.notify_all();
            }
        }
    }
};

// Helper threads that wait for jobs. Never destroyed: searches may still run
// on other threads while the process ends, and the waiting threads end with it.
class Pool {
public:
    static Pool& get() {
        static Pool* pool = new Pool(helperCount());
        return *pool;
    }

    // Asks up to `helpers` threads to take part in job.
    void offer(const std::shared_ptr<Job>& job, std::size_t helpers) {
        {
            std::lock_guard lock(mutex_);
            for (std::size_t h = 0; h < helpers; ++h) offers_.push_back(job);
        }
        for (std::size_t h = 0; h < helpers; ++h) wake_.notify_one();
    }

    [[nodiscard]] std::size_t size() const { return size_; }

private:
    explicit Pool(std::size_t size) : size_(size) {
        for (std::size_t t = 0; t < size; ++t) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error&) {
                size_ = t;  // fewer helpers; the calling threads do the rest
                break;
            }
        }
    }

    [[noreturn]] void serve() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !offers_.empty(); });
                job = std::move(offers_.front());
                offers_.pop_front();
            }
            job->work();  // a job that is done already gives nothing to claim
        }
    }

    std::size_t size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> offers_;
};

}  // namespace

std::size_t partCount(std::size_t work) {
    const std::size_t threads = 1 + helperCount();
    return std::clamp<std::size_t>(work / kMinEntriesPerPart, 1, threads * kPartsPerThread);
}

void runParts(std::size_t parts, const std::function<void(std::size_t)>& part) {
    if (parts <= 1) {
        if (parts == 1) part(0);
        return;
    }
    auto job = std::make_shared<Job>();
    job->part = &part;
    job->count = parts;
    Pool& pool = Pool::get();
    pool.offer(job, std::min(pool.size(), parts - 1));
    job->work();
    std::unique_lock lock(job->mutex);
    job->allDone.wait(lock, [&] { return job->done == job->count; });
    if (job->error) std::rethrow_exception(job->error);
}

}  // namespace trovix::parallel
