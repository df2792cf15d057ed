// One pool of worker threads for the process, over the standard library's threads: a bounded
// queue, so that whoever fills it waits rather than holding a whole game's work in memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlen {

class WorkPool {
public:
    // A task gets the number of the worker that runs it, from 0 to threads - 1.
    using Task = std::function<void(int worker)>;

    // `threads` at least 1; `capacity` tasks at most wait in the queue.
    WorkPool(int threads, size_t capacity);
    // Finishes the queued tasks first.
    ~WorkPool();
    WorkPool(const WorkPool &) = delete;
    WorkPool &operator=(const WorkPool &) = delete;

    // Queues `task`, waiting while the queue is full. A task must not throw: the pool ends the
    // process rather than lose a failure silently.
    void Submit(Task task);
    // Waits until every task submitted so far has run.
    void Wait();
    int Threads() const { return static_cast<int>(workers_.size()); }

private:
    void Work(int worker);

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Task> queue_;
    size_t capacity_;
    size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// The number of threads "all cores" means here: the hardware's count, at least 1.
int AllCores();

} // namespace vorlen
