/*
 * Runs tasks on threads started on demand, passing them through a bounded queue. Submit blocks
 * while the queue is full, then lets Grow add a worker; Work takes tasks from the front, and Wait
 * returns once nothing is queued or running. One condition variable serves submitters, workers and
 * waiters, hence notify_all: a single wake-up could reach a thread whose condition still fails.
 */
#include "work_pool.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace vorlen {

WorkPool::WorkPool(int threads, size_t capacity)
    : capacity_(capacity < 1 ? 1 : capacity), limit_(static_cast<size_t>(std::clamp(threads, 1, AllCores()))) {}

WorkPool::~WorkPool() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread &t : workers_)
        t.join();
}

void WorkPool::Grow() {
    // Idle workers are those started minus those running: with 3 started and 2 running, one queued
    // task starts nothing, a second starts a fourth worker if the limit allows.
    if (cannotGrow_ || workers_.size() >= limit_ || queue_.size() <= workers_.size() - running_) return;
    try {
        const int id = static_cast<int>(workers_.size());
        workers_.emplace_back([this, id] { Work(id); });
    } catch (const std::system_error &) {
        // Out of threads or memory for one: the workers there are do the work.
        cannotGrow_ = true;
    }
}

void WorkPool::Submit(Task task) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return queue_.size() < capacity_; });
    queue_.push_back(std::move(task));
    Grow();
    if (!workers_.empty()) {
        hold.unlock();
        changed_.notify_all();
        return;
    }
    // Not one worker could be started: the caller does the work itself.
    Task mine = std::move(queue_.back());
    queue_.pop_back();
    ++running_;
    hold.unlock();
    try {
        mine(0);
    } catch (...) {
        std::terminate();
    }
    hold.lock();
    --running_;
    hold.unlock();
    changed_.notify_all();
}

void WorkPool::Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return queue_.empty() && running_ == 0; });
}

int WorkPool::Threads() {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(workers_.size());
}

void WorkPool::Work(int worker) {
    while (true) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
        // An empty queue here means the pool is stopping, so queued tasks run first.
        if (queue_.empty()) return;
        Task task = std::move(queue_.front());
        queue_.pop_front();
        // Counted under the same lock as the removal; otherwise Wait could return before this task
        // has run.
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
