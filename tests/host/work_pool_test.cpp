// The worker pool: as many threads as help, every task run once, whatever was asked for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "work_pool.h"

namespace {

using vorlen::AllCores;
using vorlen::WorkPool;

TEST(WorkPool, StartsNoMoreWorkersThanTasksOrCores) {
    struct Case {
        int threads;
        int tasks;
    };
    for (const Case c : {Case{100000, 3}, Case{100000, 200}, Case{1, 50}, Case{0, 5}, Case{-3, 5}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.tasks) + " tasks");
        std::atomic<int> done{0};
        std::mutex lock;
        std::set<int> workers;
        WorkPool pool(c.threads, 4);
        for (int i = 0; i < c.tasks; ++i)
            pool.Submit([&](int worker) {
                // Long enough that the queue fills and the pool has reason to grow.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::lock_guard<std::mutex> hold(lock);
                workers.insert(worker);
                ++done;
            });
        pool.Wait();
        EXPECT_EQ(done.load(), c.tasks);
        const int most = std::min({std::max(c.threads, 1), c.tasks, AllCores()});
        EXPECT_LE(pool.Threads(), most);
        EXPECT_GE(pool.Threads(), 1);
        for (int w : workers)
            EXPECT_TRUE(w >= 0 && w < pool.Threads()) << w;
    }
}

TEST(WorkPool, ADestroyedPoolHasRunEveryQueuedTask) {
    std::atomic<int> done{0};
    {
        WorkPool pool(2, 100);
        for (int i = 0; i < 100; ++i)
            pool.Submit([&](int) { ++done; });
    }
    EXPECT_EQ(done.load(), 100);
}

} // namespace
