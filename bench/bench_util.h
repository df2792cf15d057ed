// What every benchmark program shares: median timing, the plain read and copy baselines, and
// one printed row per operation beside its baseline.
#pragma once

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
