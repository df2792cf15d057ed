// The worker pool where the system lets no thread start: the caller does the work.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "work_pool.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true; // the sanitizers' own mappings need room that the limit takes away
#else
constexpr bool kSanitized = false;
#endif

// Ends the process: 0 when every task ran on the caller's thread as worker 0.
[[noreturn]] void RunWithoutRoomForThreads() {
    long pages = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    // No room left for a thread's stack (at least 2 MiB), some for the heap.
    const rlim_t room = static_cast<rlim_t>(pages) * 4096 + (1u << 20);
    const rlimit limit{room, room};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    int done = 0;
    int threads = -1;
    {
        vorlen::WorkPool pool(4, 2);
        for (int i = 0; i < 10; ++i)
            pool.Submit([&](int worker) { done += worker == 0 ? 1 : 100; });
        pool.Wait();
        threads = pool.Threads();
    }
    std::_Exit(done == 10 && threads == 0 ? 0 : 1);
}

TEST(WorkPoolPosix, WithoutRoomForAThreadTheCallerRunsEveryTask) {
    if (kSanitized) GTEST_SKIP() << "address space limits and sanitizers do not mix";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunWithoutRoomForThreads(), testing::ExitedWithCode(0), "");
}

} // namespace
