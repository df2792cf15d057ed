// The texture encoder of PNG and TGA replacements beside libsquish's cluster fit: quality level by
// level (PSNR of red, green and blue, and of alpha where the format keeps it) over ImageMagick's
// gradients, plasma and built-in pictures scaled up and the DDS test pictures, and speed, the
// encoder on every core against libsquish's cluster fit on one; libsquish's range fit and
// iterative cluster fit on one core for comparison.
#include <squish.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_files.h"
#include "texture/dds_source.h"
#include "texture/dxt.h"
#include "texture/dxt_encode.h"

namespace {

namespace fs = std::filesystem;
using irvane::DdsPixelFormat;
using irvane::RgbaLevel;

constexpr uint32_t kSide = 512;
constexpr uint32_t kSpeedSide = 1024;

// The picture an ImageMagick command gives as `side` by `side` RGBA, or an empty one.
RgbaLevel Magick(const std::string &input, uint32_t side, const fs::path &scratch) {
    const fs::path raw = scratch / "picture.rgba";
    // Every call writes to the same path, so the picture of an earlier call has to go first;
    // otherwise a command that produced nothing could pass that old picture off as its own.
    fs::remove(raw);
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    // `input` goes to the shell as it stands so that it can carry options such as `-size` and
    // `-seed`; callers quote any file path in it themselves. The `!` makes convert ignore the
    // aspect ratio and give exactly `side` by `side`, and `rgba:` writes bare samples with no
    // header.
    const std::string command =
        "convert " + input + " -resize " + size + "! -alpha on -depth 8 'rgba:" + raw.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0 || !fs::exists(raw)) return {};
    RgbaLevel level{side, side, testing_support::ReadFile(raw)};
    // Four bytes a pixel and nothing else: a side of 512 must give 1,048,576 bytes. Any other
    // length counts as no picture, which callers recognise by an empty `rgba`.
    if (level.rgba.size() != size_t{side} * side * 4) return {};
    return level;
}

// Alpha of a ramp turned a quarter, for the formats that keep alpha.
RgbaLevel WithAlpha(RgbaLevel level) {
    // The sum x + y runs from 0 to width + height - 2, so the ramp spans 0 to 255 corner to
    // corner. At 512 by 512 the divisor is 1022: pixel (0, 0) gets 0, (511, 0) gets 127 and (511,
    // 511) gets 255. Width and height must add up to more than 2, or the divisor is zero.
    for (uint32_t y = 0; y < level.height; ++y)
        for (uint32_t x = 0; x < level.width; ++x)
            level.rgba[(size_t{y} * level.width + x) * 4 + 3] =
                static_cast<uint8_t>((x + y) * 255 / (level.width + level.height - 2));
    return level;
}

// DXT1's pictures opaque: a transparent pixel's colour is none.
RgbaLevel Opaque(RgbaLevel level) {
    for (size_t i = 3; i < level.rgba.size(); i += 4)
        level.rgba[i] = 255;
    return level;
}

// Decodes one row of 4 by 4 blocks at a time straight into the output picture. Both encoders'
// blocks pass through here, so a difference in PSNR comes from the encoding and not from the
// decoder.
RgbaLevel Decode(const std::vector<uint8_t> &blocks, uint32_t width, uint32_t height, DdsPixelFormat format) {
    const irvane::DxtFormat dxt = irvane::DxtOf(format);
    RgbaLevel out{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    for (uint32_t y = 0; y < height; y += 4) {
        uint8_t *rows[4] = {};
        // Levels lower than four pixels, or whose height is no multiple of four, have fewer real
        // rows in their last block row. For a height of 2 the count is 2, and the other two row
        // pointers stay null.
        const int count = static_cast<int>(std::min(4u, height - y));
        for (int j = 0; j < count; ++j)
            rows[j] = out.rgba.data() + (size_t{y} + static_cast<size_t>(j)) * width * 4;
        // Block rows lie one after the other, so pixel row y starts at block row y / 4: for y = 8
        // that is two block rows into the data.
        irvane::DecodeDxtBlockRow(dxt, blocks.data() + y / 4 * irvane::DxtBlockRowSize(dxt, width), width, count, rows,
                                  4, irvane::ColourExpansion::Replicated);
    }
    return out; // blue, green, red, alpha: compared with the same order below
}

struct Psnr {
    double colour = 0, alpha = 0;
};
// `decoded` holds blue, green, red, alpha; `reference` red, green, blue, alpha.
Psnr Measure(const RgbaLevel &decoded, const RgbaLevel &reference) {
    // Sums squared differences over all pixels. Indices 2, 1, 0 of the decoded pixel pair with 0,
    // 1, 2 of the reference because red and blue are swapped between the two; both pictures must
    // have the same size.
    double colour = 0, alpha = 0;
    const size_t pixels = reference.rgba.size() / 4;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t *d = &decoded.rgba[i * 4], *r = &reference.rgba[i * 4];
        colour += std::pow(d[2] - r[0], 2) + std::pow(d[1] - r[1], 2) + std::pow(d[0] - r[2], 2);
        alpha += std::pow(d[3] - r[3], 2);
    }
    // An exact match has no error to divide by, so it is given 99 dB. Otherwise the mean squared
    // error is sum / count, where colour counts three samples a pixel: if every sample is off by
    // 1, the result is 10 * log10(65025), about 48.13 dB.
    auto db = [](double sum, double count) { return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * count / sum); };
    return {db(colour, 3.0 * static_cast<double>(pixels)), db(alpha, static_cast<double>(pixels))};
}

// `flags` carries both the format and the kind of fit. The same flags size the buffer and drive
// the compression, since the bytes per block depend on the format.
std::vector<uint8_t> Squish(const RgbaLevel &level, int flags) {
    const int w = static_cast<int>(level.width), h = static_cast<int>(level.height);
    std::vector<uint8_t> blocks(static_cast<size_t>(squish::GetStorageRequirements(w, h, flags)));
    squish::CompressImage(level.rgba.data(), w, h, blocks.data(), flags);
    return blocks;
}

// Wall-clock time, not processor time, so work spread over several threads is credited for running
// in parallel. The steady clock cannot jump when the system time is set.
double Seconds(const std::function<void()> &work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char *Name(DdsPixelFormat format) {
    return format == DdsPixelFormat::Dxt1 ? "DXT1" : format == DdsPixelFormat::Dxt3 ? "DXT3" : "DXT5";
}

} // namespace

int main(int, char **argv) {
    // libsquish's own CompressImage runs on OpenMP's threads: one, for its one-core figures. Its
    // runtime reads the count when it is loaded, before main, so the program starts again.
    if (const char *threads = std::getenv("OMP_NUM_THREADS"); !threads || std::strcmp(threads, "1") != 0) {
        // The new environment survives execv, so the restarted program finds "1" and goes past
        // this block instead of restarting again. execv returns only when it fails, hence the
        // unconditional error after it.
        setenv("OMP_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    testing_support::TempDir scratch;
    struct Source {
        const char *name, *input;
    };
    // The shared folder beside the sources, or the one VORLEN_SHARED_DIR names.
    const char *sharedDir = std::getenv("VORLEN_SHARED_DIR");
    // The environment variable wins over the path compiled in through the macro of the same name.
    const std::string shared = std::string(sharedDir ? sharedDir : VORLEN_SHARED_DIR) + "/testdata/dds/";
    // Single quotes keep the path one word when Magick hands it to the shell. These two strings
    // must outlive `sources`, which holds only pointers into them.
    const std::string dxt1Png = "'" + shared + "dxt1-rgb-4bbp-noalpha_MipMaps-1.png'";
    const std::string dxt5Png = "'" + shared + "dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.png'";
    const Source sources[] = {
        {"gradient", "-size 512x512 gradient:navy-orange"},
        {"radial", "-size 512x512 radial-gradient:white-darkgreen"},
        {"plasma", "-seed 7 -size 512x512 plasma:"},
        {"rose: x7", "rose:"},
        {"logo:", "logo:"},
        {"wizard: x2", "wizard:"},
        {"dds test dxt1", dxt1Png.c_str()},
        {"dds test dxt5", dxt5Png.c_str()},
    };
    const unsigned threads = irvane::DefaultEncodeThreads();
    std::printf("Quality: PSNR in dB of each mip level (colour; alpha after the slash), %ux%u pictures, levels\n"
                "filtered in linear light; ours (libsquish's cluster fit, uniform weights) beside libsquish's\n"
                "CompressImage with kColourClusterFit of the same levels\n\n",
                kSide, kSide);
    // The smallest value of ours minus theirs seen so far, in dB; negative when ours is behind.
    // The huge start lets the first comparison replace it.
    double worst = 1e9;
    // The top levels' colour PSNR of libsquish's other fits, summed, to weigh them against speed.
    double sumCluster = 0, sumRange = 0, sumIterative = 0;
    int tops = 0;
    for (const Source &source : sources) {
        const RgbaLevel picture = Magick(source.input, kSide, scratch.Path());
        if (picture.rgba.empty()) {
            std::printf("%-16s (ImageMagick gave no picture)\n", source.name);
            continue;
        }
        for (DdsPixelFormat format : {DdsPixelFormat::Dxt1, DdsPixelFormat::Dxt3, DdsPixelFormat::Dxt5}) {
            // DXT3 and DXT5 get the ramp so that their alpha coding has something to do; the alpha
            // of the source picture itself is overwritten either way.
            const RgbaLevel top = format == DdsPixelFormat::Dxt1 ? Opaque(picture) : WithAlpha(picture);
            const std::vector<RgbaLevel> chain =
                irvane::BuildMipChain(top, irvane::FullChainLevels(kSide, kSide), irvane::MipFilter::Colour);
            std::printf("%-16s %s ", source.name, Name(format));
            // Eight levels at most are shown: halving 512 seven times gives 4, so the last one is
            // a single block.
            for (size_t level = 0; level < chain.size() && level < 8; ++level) {
                const RgbaLevel &l = chain[level];
                // Each level is measured against the uncompressed level it was encoded from, not
                // against the full picture, so the loss from shrinking is not counted.
                const Psnr ours =
                    Measure(Decode(irvane::EncodeLevel(l, format, threads), l.width, l.height, format), l);
                const Psnr theirs =
                    Measure(Decode(Squish(l, irvane::SquishFlags(format)), l.width, l.height, format), l);
                worst = std::min(worst, ours.colour - theirs.colour);
                if (level == 0) {
                    // Takes the cluster fit bit out and leaves the rest of the flags, so that
                    // another fit can be put in its place below.
                    const int kind = irvane::SquishFlags(format) & ~squish::kColourClusterFit;
                    sumCluster += theirs.colour;
                    sumRange +=
                        Measure(Decode(Squish(l, kind | squish::kColourRangeFit), l.width, l.height, format), l).colour;
                    sumIterative +=
                        Measure(Decode(Squish(l, kind | squish::kColourIterativeClusterFit), l.width, l.height, format),
                                l)
                            .colour;
                    // Counts pairs of picture and format, the divisor of the three means; pictures
                    // that could not be made add nothing to it.
                    ++tops;
                }
                // DXT1 is left out because its pictures were made opaque and its alpha is not part
                // of the comparison.
                if (format != DdsPixelFormat::Dxt1) worst = std::min(worst, ours.alpha - theirs.alpha);
                if (format == DdsPixelFormat::Dxt1)
                    std::printf(" L%zu %5.2f|%5.2f", level, ours.colour, theirs.colour);
                else
                    std::printf(" L%zu %5.2f/%5.2f|%5.2f/%5.2f", level, ours.colour, ours.alpha, theirs.colour,
                                theirs.alpha);
            }
            std::printf("\n");
        }
    }
    // Turns the sign round for printing: a worst difference of -0.12 shows as 0.120, and if ours
    // was ahead everywhere the shortfall is 0.
    std::printf("\nLargest shortfall of ours against libsquish's cluster fit, any level: %.3f dB\n", std::max(0.0, -worst));
    if (tops > 0)
        std::printf("Mean colour PSNR of the top levels: cluster fit %.2f dB, range fit %.2f dB, iterative cluster "
                    "fit %.2f dB\n\n",
                    sumCluster / tops, sumRange / tops, sumIterative / tops);

    // Speed over one large plasma, its whole chain.
    const RgbaLevel big = WithAlpha(Magick("-seed 3 -size 1024x1024 plasma:", kSpeedSide, scratch.Path()));
    if (big.rgba.empty()) {
        std::printf("ImageMagick gave no plasma; no speed figures\n");
        return 1;
    }
    const std::vector<RgbaLevel> chain =
        irvane::BuildMipChain(big, irvane::FullChainLevels(kSpeedSide, kSpeedSide), irvane::MipFilter::Colour);
    // Counts the pixels of all levels, since the timed work encodes all of them. Down to 1 by 1 a
    // 1024 chain has 1,398,101 pixels, about a third more than its top level.
    double pixels = 0;
    for (const RgbaLevel &l : chain)
        pixels += double(l.width) * l.height;
    std::printf("Speed: a %ux%u plasma's whole chain (%.2f Mpixel), best of 3 (of 1 for the one-thread encoder and "
                "the iterative fit)\n",
                kSpeedSide, kSpeedSide, pixels / 1e6);
    std::printf("%-6s %-34s %10s   %-40s %10s %8s\n", "", "ours", "Mpixel/s", "baseline", "Mpixel/s", "ratio");
    for (DdsPixelFormat format : {DdsPixelFormat::Dxt1, DdsPixelFormat::Dxt5}) {
        // Keeps the shortest run, as other activity on the machine can only add time.
        auto best = [&](const std::function<void()> &work, int runs = 3) {
            double s = 1e9;
            for (int i = 0; i < runs; ++i)
                s = std::min(s, Seconds(work));
            return s;
        };
        // Gathers the first byte of each encoded level. Together with the test at the end of the
        // loop it makes the results count, so the compiler cannot drop the timed work as unused.
        uint64_t sink = 0;
        const double ours = best([&] {
            for (const RgbaLevel &l : chain)
                sink += irvane::EncodeLevel(l, format, threads)[0];
        });
        const double oursOne = best(
            [&] {
                for (const RgbaLevel &l : chain)
                    sink += irvane::EncodeLevel(l, format, 1)[0];
            },
            1);
        const int kind = format == DdsPixelFormat::Dxt1 ? squish::kDxt1 : squish::kDxt5;
        // Times the same chain as the encoder's runs, with the format fixed by `kind` and only the
        // fit changing.
        auto squishTime = [&](int fit, int runs) {
            return best(
                [&] {
                    for (const RgbaLevel &l : chain)
                        sink += Squish(l, kind | fit)[0];
                },
                runs);
        };
        const double cluster = squishTime(squish::kColourClusterFit, 3);
        const double range = squishTime(squish::kColourRangeFit, 3);
        const double iterative = squishTime(squish::kColourIterativeClusterFit, 1);
        const std::string oursName = "encoder on " + std::to_string(threads) + " threads";
        // Both times are for the same pixels, so cluster / ours is the speed-up: 2 s against 0.1 s
        // prints 20.00x, and a figure below 1 means libsquish was faster.
        std::printf("%-6s %-34s %10.2f   %-40s %10.2f %7.2fx\n", Name(format), oursName.c_str(), pixels / 1e6 / ours,
                    "libsquish cluster fit, one thread", pixels / 1e6 / cluster, cluster / ours);
        std::printf("%-6s %-34s %10.2f   %-40s %10.2f %7.2fx\n", Name(format), "encoder on one thread",
                    pixels / 1e6 / oursOne, "libsquish cluster fit, one thread", pixels / 1e6 / cluster,
                    cluster / oursOne);
        std::printf("%-6s %-34s %10s   %-40s %10.2f\n", Name(format), "", "", "libsquish range fit, one thread",
                    pixels / 1e6 / range);
        std::printf("%-6s %-34s %10s   %-40s %10.2f\n", Name(format), "", "", "libsquish iterative fit, one thread",
                    pixels / 1e6 / iterative);
        if (sink == 1) std::printf(" ");
    }
    return 0;
}
