// DXT1 and DXT5 decoding of a 4096 by 4096 texture beside libsquish decoding the same blocks on
// one thread, in Mpixel/s; the TGA conversion of such a texture beside a copy of a file of the
// TGA's size; and its PNG conversion beside the PNG encoder alone writing the same pixels.
#include <squish.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>
#include <utility>
#include <algorithm>
#include <string>
#include <vector>

#include "bench_util.h"
#include "datafile_builder.h"
#include "plugin_log.h"
#include "test_files.h"
#include "session/datafile_session.h"
#include "engine/byte_source.h"
#include "io/output_run.h"
#include "texture/dxt.h"
#include "texture/png_encode.h"
#include "texture/texture.h"
#include "texture_builder.h"
#include "vorlen_plugin.h"

namespace {

constexpr int kRepetitions = 7;
constexpr int kSide = 4096;

std::vector<uint8_t> Blocks(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    uint32_t x = seed;
    for (auto &b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

// The fastest of `repetitions` runs of each of two jobs, run by turns so that a machine busy with
// other work slows both alike.
std::pair<double, double> FastestByTurns(int repetitions, const std::function<void()> &a,
                                         const std::function<void()> &b) {
    double bestA = 1e300, bestB = 1e300;
    for (int i = 0; i < repetitions; ++i) {
        bestA = std::min(bestA, bench::MedianMs(1, a));
        bestB = std::min(bestB, bench::MedianMs(1, b));
    }
    return {bestA, bestB};
}

void Rate(const char *what, double ms, const char *baseline, double baseMs) {
    const double pixels = double(kSide) * kSide / 1e6;
    std::printf("%-28s %9.1f Mpixel/s   %-28s %9.1f Mpixel/s   %6.2fx\n", what, pixels / (ms / 1000), baseline,
                pixels / (baseMs / 1000), baseMs / ms);
}

} // namespace

int main(int, char **argv) {
    // The OpenMP runtime under libsquish reads its thread count when it is loaded, before main:
    // start again with one thread set.
    if (const char *threads = std::getenv("OMP_NUM_THREADS"); !threads || std::strcmp(threads, "1") != 0) {
        setenv("OMP_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }

    const size_t pixels = size_t{kSide} * kSide;
    std::vector<uint8_t> buffer(pixels * 4);
    std::vector<uint8_t> rgba(pixels * 4);
    const auto dxt1 = Blocks(pixels / 2, 1), dxt5 = Blocks(pixels, 2);

    std::printf("%d by %d pixels of random blocks, fastest of %d runs by turns; libsquish on one thread\n", kSide,
                kSide, kRepetitions);
    auto [ours, theirs] = FastestByTurns(
        kRepetitions, [&] { irvane::DecodeDxt1(dxt1, buffer, kSide, kSide, 4); },
        [&] { squish::DecompressImage(rgba.data(), kSide, kSide, dxt1.data(), squish::kDxt1); });
    Rate("DecodeDxt1", ours, "libsquish DXT1", theirs);
    std::tie(ours, theirs) = FastestByTurns(
        kRepetitions, [&] { irvane::DecodeDxt5(dxt5, buffer, kSide, kSide, 4); },
        [&] { squish::DecompressImage(rgba.data(), kSide, kSide, dxt5.data(), squish::kDxt5); });
    Rate("DecodeDxt5", ours, "libsquish DXT5", theirs);
    bench::g_sink = bench::g_sink + buffer[12345] + rgba[12345];

    // The whole conversion from a datafile record to a TGA file.
    testing_support::TempDir dir;
    testing_support::WorkingFolder folder(dir.Path());
    testing_support::StartPlugin(&testing_support::IgnoreLine);
    ItemCallback callback = &testing_support::IgnoreLine;
    fixtures::TextureSpec spec;
    spec.width = spec.height = kSide;
    spec.pixels = dxt1;
    const std::string datafile = dir / "Big.data";
    testing_support::WriteFile(datafile,
                               fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::TextureRecord("Big", spec)}));
    VorlenDataLoad(datafile.c_str(), &callback, 0);
    irvane::SilentDiagnostics quiet;
    irvane::OutputRun run(quiet);
    irvane::OutputFolder out(run);
    const irvane::FileSource source(datafile);
    double convert = bench::MedianMs(kRepetitions, [&] {
        run.Begin(); // each conversion a run of its own, which may replace the last one's file
        irvane::ConvertTextureToTga(irvane::CurrentDatafile, 0, source, out, quiet);
    });
    testing_support::WriteFile(dir / "plain.bin", std::vector<uint8_t>(pixels * 4 + 18, 7));
    double copy = bench::MedianMs(kRepetitions, [&] { bench::CopyAll(dir / "plain.bin", dir / "copy.bin"); });

    // The PNG conversion: record to decoded pixels to PNG file; the baseline is the encoder
    // alone, from the pixels already decoded, writing its file.
    constexpr int kPngRepetitions = 3;
    const auto decoded =
        irvane::DecodeTopLevelRgba(irvane::CurrentDatafile, 0, source, irvane::ColourExpansion::Replicated, quiet);
    const double png = bench::MedianMs(kPngRepetitions, [&] {
        run.Begin();
        irvane::ConvertTextureToPng(irvane::CurrentDatafile, 0, source, out, quiet);
    });
    const double encoder = bench::MedianMs(kPngRepetitions, [&] {
        const auto bytes = irvane::EncodePng(decoded->pixels.data(), kSide, kSide);
        std::ofstream(dir / "alone.png", std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    });

    bench::Header();
    bench::Row("DXT1 4096x4096 record to TGA", convert, "copy a file of the TGA's size", copy,
               std::filesystem::file_size(dir / "Big.tga"));
    bench::Row("DXT1 4096x4096 record to PNG", png, "the encoder alone, same pixels", encoder,
               std::filesystem::file_size(dir / "Big.png"));
    if (std::string(VorlenLastError()) != "") std::printf("error: %s\n", VorlenLastError());
    return 0;
}
