// What every benchmark program shares: median timing, the plain read and copy baselines, and
// one printed row per operation beside its baseline.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "vorlen_plugin.h"

namespace bench {

inline volatile uint64_t g_sink = 0;

// One plug-in operation as the host runs it: a command of its own, so that what an earlier
// repetition wrote is replaced and not refused as an earlier output of the same run.
template <class Operation> void Command(Operation &&operation) {
    VorlenBeginRun(nullptr, nullptr);
    operation();
}

using Work = std::function<void()>;

// The median of `repetitions` runs of `work`, in milliseconds.
inline double MedianMs(int repetitions, const std::function<void()> &work) {
    std::vector<double> ms;
    for (int i = 0; i < repetitions; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Medians of several works, run in turn within each repetition so that an operation and its
// baseline meet the same caches.
inline std::vector<double> Interleaved(int repetitions, const std::vector<Work> &works) {
    std::vector<std::vector<double>> ms(works.size());
    for (int i = 0; i < repetitions; ++i)
        for (size_t k = 0; k < works.size(); ++k) {
            auto start = std::chrono::steady_clock::now();
            works[k]();
            ms[k].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    std::vector<double> medians;
    for (auto &m : ms) {
        std::sort(m.begin(), m.end());
        medians.push_back(m[m.size() / 2]);
    }
    return medians;
}

// Keeps the process and the programs it starts on the processor it runs on, so that an
// operation and its floor are measured on the same core.
inline void PinToOneCore() {
    int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
    std::printf("pinned to processor %d\n", cpu);
}

// Runs a program with its output streams on /dev/null and waits for it; false when it could
// not be started or did not exit with status 0.
inline bool RunQuiet(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        ;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What one run of a program cost: its wall time, its peak resident memory and its page faults.
struct ChildRun {
    bool ok = false;
    double ms = 0;
    long maxRssKb = 0;
    long minorFaults = 0;
};

// Runs a program with its standard output into the file `outPath` (created anew) and its error
// output on /dev/null, and waits for it; ok when it exited with status 0.
inline ChildRun RunMeasured(const std::vector<std::string> &args, const std::string &outPath) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0)
        ;
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.maxRssKb = usage.ru_maxrss;
    run.minorFaults = usage.ru_minflt;
    return run;
}

// The list a host keeps: one string per line handed to its item callback.
inline std::vector<std::string> &HostList() {
    static std::vector<std::string> lines;
    return lines;
}
inline void KeepLine(const char *line) { HostList().emplace_back(line); }

// Reads a file from start to end in 64 KiB chunks.
inline void ReadAll(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    std::vector<unsigned char> chunk(64 * 1024);
    uint64_t sum = 0;
    size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0)
        sum += chunk[got - 1] + got;
    std::fclose(f);
    g_sink = g_sink + sum;
}

// Copies a file in 64 KiB chunks; `synced` waits until the copy is on the disk, as rebuilds do.
inline void CopyAll(const std::string &from, const std::string &to, bool synced = false) {
    std::FILE *in = std::fopen(from.c_str(), "rb");
    std::FILE *out = std::fopen(to.c_str(), "wb");
    if (in && out) {
        std::vector<unsigned char> chunk(64 * 1024);
        size_t got;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
            std::fwrite(chunk.data(), 1, got, out);
        if (synced && std::fflush(out) == 0) fsync(fileno(out));
    }
    if (in) std::fclose(in);
    if (out) std::fclose(out);
}

inline void Header() {
    std::printf("%-36s %12s   %-30s %12s   %7s   %17s\n", "operation", "median", "baseline", "median", "ratio", "size");
}

inline void Row(const char *what, double ms, const char *baseline, double baseMs, uintmax_t bytes) {
    std::printf("%-36s %9.2f ms   %-30s %9.2f ms   %6.2fx   %11ju bytes\n", what, ms, baseline, baseMs,
                baseMs > 0 ? ms / baseMs : 0.0, bytes);
}

} // namespace bench
