/*
 * Runs submitted tasks in first-in, first-out order on a fixed set of threads. One mutex guards
 * the queue, the running count and the stop flag. One condition variable announces their changes,
 * so submitters, workers and Wait() all wake on it and recheck their own condition.
 */
#include "work_pool.h"

#include <exception>

namespace vorlen {

WorkPool::WorkPool(int threads, size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {
    for (int i = 0; i < (threads < 1 ? 1 : threads); ++i)
        workers_.emplace_back([this, i] { Work(i); });
}

WorkPool::~WorkPool() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread &t : workers_)
        t.join();
}

void WorkPool::Submit(Task task) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return queue_.size() < capacity_; });
    queue_.push_back(std::move(task));
    hold.unlock();
    changed_.notify_all();
}

void WorkPool::Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return queue_.empty() && running_ == 0; });
}

void WorkPool::Work(int worker) {
    while (true) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
        // An empty queue here means the pool is stopping; a stopping pool still runs what is
        // queued.
        if (queue_.empty()) return;
        Task task = std::move(queue_.front());
        queue_.pop_front();
        // Counted under the lock that covers the pop, so Wait() can't see an empty queue and miss
        // this task.
        ++running_;
        hold.unlock();
        changed_.notify_all();
        try {
            task(worker);
        } catch (...) {
            std::terminate();
        }
        hold.lock();
        --running_;
        hold.unlock();
        changed_.notify_all();
    }
}

int AllCores() {
    const unsigned n = std::thread::hardware_concurrency();
    return n < 1 ? 1 : static_cast<int>(n);
}

} // namespace vorlen
