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

    // At most `threads` workers (at least 1, at most AllCores()), each started when a task waits
    // and no worker is free, so a pool never has more threads than tasks; `capacity` tasks at
    // most wait in the queue. A worker the system cannot start is done without: with none at
    // all, Submit runs each task itself, as worker 0.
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
    // The workers started so far.
    int Threads();

private:
    void Work(int worker);
    // Starts one more worker when a queued task finds none free; called with the lock held.
    void Grow();

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Task> queue_;
    size_t capacity_;
    size_t limit_;
    size_t running_ = 0;
    bool stopping_ = false;
    bool cannotGrow_ = false;
    std::vector<std::thread> workers_;
};

// The number of threads "all cores" means here: the hardware's count, at least 1.
int AllCores();

} // namespace vorlen
