// PNG files of 4096 by 4096 DXT1, DXT5 and grey textures: the plug-in's conversion beside the
// writer it replaced (the top level decoded whole, then stb_image_write in memory, then the
// file) and beside libpng at zlib level 1 writing the decoded picture; time, file size and the
// peak memory of a process that does only that conversion. Then vorlen-cli unpack --png -j 15 of
// eight such textures in one datafile beside the same eight in eight datafiles, and of fifteen
// in fifteen datafiles, with the whole process's peak memory.
#include <png.h>
#include <squish.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "datafile_builder.h"
#include "engine/byte_source.h"
#include "forge_builder.h"
#include "io/output_run.h"
#include "plugin_log.h"
#include "session/datafile_session.h"
#include "test_files.h"
#include "texture/texture.h"
#include "texture_builder.h"
#include "vorlen_plugin.h"

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb/stb_image_write.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kSide = 4096;
// Odd, so that the sorted times have a true middle one: index 3 / 2 = 1.
constexpr int kRepetitions = 3;

// A smooth picture with a little noise, as textures are, compressed by libsquish.
std::vector<uint8_t> Picture() {
    // The generator starts from a fixed value, so each run of the bench compresses the same
    // picture.
    std::vector<uint8_t> rgba(size_t{kSide} * kSide * 4);
    uint32_t x = 1;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t i = 0; i < kSide; ++i) {
            uint8_t *p = &rgba[(size_t{y} * kSide + i) * 4];
            x = x * 1664525u + 1013904223u;
            // The top four bits, 0 to 15, are used because the low bits of such a generator repeat
            // after short periods. One value is added to red, green and blue alike, so the noise
            // changes brightness rather than hue.
            const int n = static_cast<int>(x >> 28);
            // The swing and noise are chosen to fit a byte: red stays between 28 and 243, so the
            // cast never wraps round. The same holds for the other channels; alpha, without noise,
            // stays within 150 to 250.
            p[0] = static_cast<uint8_t>(128 + 100 * std::sin(i * 0.013 + y * 0.007) + n);
            p[1] = static_cast<uint8_t>(128 + 90 * std::sin(i * 0.021 - y * 0.011) + n);
            p[2] = static_cast<uint8_t>(128 + 80 * std::cos(i * 0.005 + y * 0.017) + n);
            p[3] = static_cast<uint8_t>(200 + 50 * std::sin(i * 0.05));
        }
    return rgba;
}

// Builds a texture of a single stored level from the picture. Code 7 gives one byte a pixel, 1
// gives DXT1, and whatever else is passed is compressed as DXT5.
fixtures::TextureSpec Texture(const std::vector<uint8_t> &rgba, uint32_t formatcode) {
    fixtures::TextureSpec spec;
    spec.width = spec.height = kSide;
    spec.formatcode = formatcode;
    if (formatcode == 7) {
        spec.kindcode = 3;
        // Grey is simply the green channel: starting at 1 and stepping by 4 picks 16,777,216 bytes
        // out of the RGBA data.
        for (size_t i = 1; i < rgba.size(); i += 4)
            spec.pixels.push_back(rgba[i]);
        return spec;
    }
    const int flags = (formatcode == 1 ? squish::kDxt1 : squish::kDxt5) | squish::kColourRangeFit;
    spec.pixels.resize(static_cast<size_t>(squish::GetStorageRequirements(kSide, kSide, flags)));
    squish::CompressImage(rgba.data(), kSide, kSide, spec.pixels.data(), flags);
    return spec;
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    // The stream is a temporary that closes at the end of this statement, so the data has been
    // handed to the system before the caller stops its clock.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The callback stb_image_write hands its output to. `context` is the vector passed to it, and the
// bytes are appended so that output arriving in several pieces still joins up in order.
void Append(void *context, void *data, int size) {
    auto &out = *static_cast<std::vector<uint8_t> *>(context);
    out.insert(out.end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
}

// libpng at zlib level 1 writing the decoded picture to `path`: grey as grey, colour as RGBA.
void LibPng(const irvane::TextureImage &image, const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    // Level and header settings have to be in place before png_write_info. One byte a pixel is
    // written as grey; any other count is taken to be four, in RGBA order.
    png_set_IHDR(png, info, image.width, image.height, 8,
                 image.bytesPerPixel == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed with no padding: 4096 pixels of four bytes make 16,384 bytes, so row y
    // starts at y times that.
    const size_t rowBytes = size_t{image.width} * static_cast<size_t>(image.bytesPerPixel);
    for (uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels.data() + y * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// One conversion in this process: prints its milliseconds and the file's size.
int One(const std::string &method, const std::string &datafile, const std::string &out) {
    // Runs in a child process started by Measure, which reads the printed line back as time and
    // size. Loading the datafile and opening the source come before the clock starts, so each
    // method is timed from the same point.
    testing_support::StartPlugin(&testing_support::IgnoreLine);
    ItemCallback callback = &testing_support::IgnoreLine;
    VorlenDataLoad(datafile.c_str(), &callback, 0);
    irvane::SilentDiagnostics quiet;
    const irvane::FileSource source(datafile);
    const auto start = std::chrono::steady_clock::now();
    if (method == "ours") {
        // The run and folder objects live only in this branch, so whatever their destructors do is
        // over before the time is taken.
        irvane::OutputRun run(quiet);
        irvane::OutputFolder folder(run, out);
        irvane::ConvertTextureToPng(irvane::CurrentDatafile, 0, source, folder, quiet);
    } else if (method == "stb") {
        // This writer gets four channels whatever the texture, so a grey texture also becomes an
        // RGBA file, unlike with the libpng method below.
        const auto image =
            irvane::DecodeTopLevelRgba(irvane::CurrentDatafile, 0, source, irvane::ColourExpansion::Replicated, quiet);
        std::vector<uint8_t> png;
        const int w = static_cast<int>(image->width), h = static_cast<int>(image->height);
        stbi_write_png_to_func(&Append, &png, w, h, 4, image->pixels.data(), w * 4);
        WriteBytes(out + "/Tex.png", png);
    } else if (method == "libpng") {
        // Keeps the decoder's own number of bytes a pixel, which LibPng turns into a grey or an
        // RGBA file.
        const auto image = irvane::DecodeTopLevel(irvane::CurrentDatafile, 0, source, irvane::ChannelOrder::Rgba, quiet,
                                                  irvane::ColourExpansion::Replicated);
        LibPng(*image, out + "/Tex.png");
    }
    const double ms = Since(start);
    std::error_code ec;
    // The file is looked for as Tex.png because Setup names the texture record "Tex"; changing one
    // means changing the other. The overload with `ec` reports a missing file without throwing.
    std::printf("%.1f %ju\n", ms, static_cast<uintmax_t>(fs::file_size(fs::path(out) / "Tex.png", ec)));
    return 0;
}

struct Measured {
    double ms = 0;
    uintmax_t bytes = 0;
    double peakMb = 0;
};

// The median time of `kRepetitions` processes of one conversion, its file's size and the largest
// peak memory.
Measured Measure(const char *self, const std::string &method, const std::string &datafile, const fs::path &dir) {
    std::vector<double> ms;
    Measured m;
    for (int i = 0; i < kRepetitions; ++i) {
        const fs::path out = dir / ("out-" + method);
        // Each repetition starts with an empty folder, so a file left by the run before can
        // neither be measured nor get in the way.
        fs::remove_all(out);
        fs::create_directories(out);
        // The arguments must match what main expects for "one": five in all, with method, datafile
        // and output folder in that order.
        const bench::ChildRun run =
            bench::RunMeasured({self, "one", method, datafile, out.string()}, (dir / "child.txt").string());
        double t = 0;
        uintmax_t bytes = 0;
        if (FILE *f = std::fopen((dir / "child.txt").c_str(), "r")) {
            // Both numbers must be read; a child that printed less is marked by a time of 0, which
            // the check below reports as a failure.
            if (std::fscanf(f, "%lf %ju", &t, &bytes) != 2) t = 0;
            std::fclose(f);
        }
        if (!run.ok || t == 0) std::printf("  (%s failed)\n", method.c_str());
        ms.push_back(t);
        m.bytes = bytes;
        // Peak memory takes the largest run rather than the median, converted from KiB by 1024.
        // The file size is simply that of the last run.
        m.peakMb = std::max(m.peakMb, static_cast<double>(run.maxRssKb) / 1024);
    }
    std::sort(ms.begin(), ms.end());
    m.ms = ms[ms.size() / 2];
    return m;
}

// Each inner vector becomes one datafile, stored as one entry of the archive. How the textures are
// shared out among the inner vectors is therefore all that distinguishes the game folders of
// Setup.
void WriteArchive(const fs::path &path, const std::vector<std::vector<fixtures::DataRecord>> &datafiles) {
    forge_fixture::ArchivePlan plan;
    for (size_t i = 0; i < datafiles.size(); ++i) {
        forge_fixture::EntryPlan e;
        e.name = "Textures_" + std::to_string(i);
        e.data.content = fixtures::DatafileBytes(fixtures::HeadRecord(), datafiles[i]);
        plan.entries.push_back(std::move(e));
    }
    fs::create_directories(path.parent_path());
    testing_support::WriteFile(path.string(), forge_fixture::BuildForge(plan).bytes);
}

// vorlen-cli unpack --png -j 15 of the game folder `game`, median of kRepetitions into an emptied
// folder, with the largest peak memory.
Measured Unpack(const fs::path &game, const fs::path &dir) {
    std::vector<double> ms;
    Measured m;
    for (int i = 0; i < kRepetitions; ++i) {
        const fs::path out = dir / "unpacked";
        fs::remove_all(out);
        const bench::ChildRun run = bench::RunMeasured({VORLEN_CLI_PATH, "--plugin-dir", VORLEN_PLUGIN_DIR, "unpack",
                                                        "-j", "15", "--png", "-C", out.string(), game.string()},
                                                       (dir / "cli.txt").string());
        if (!run.ok) std::printf("  (unpack of %s failed)\n", game.c_str());
        // The time is that of the whole child process, start-up and archive reading included,
        // whereas Measure uses the time the child reports for its conversion alone.
        ms.push_back(run.ms);
        m.peakMb = std::max(m.peakMb, static_cast<double>(run.maxRssKb) / 1024);
    }
    std::sort(ms.begin(), ms.end());
    m.ms = ms[ms.size() / 2];
    return m;
}

struct Kind {
    const char *name;
    uint32_t formatcode;
};
// The codes are the ones Texture branches on, and the names also serve as datafile names, which
// Setup writes and main looks up.
constexpr Kind kKinds[] = {{"DXT1", 1}, {"DXT5", 5}, {"grey", 7}};

// Writes the datafiles and the game folders into `dir`; a process of its own, so that the
// measuring one stays small (a spawned child's peak memory counts its parent's until it starts).
int Setup(const fs::path &dir) {
    const std::vector<uint8_t> picture = Picture();
    fixtures::TextureSpec dxt1;
    for (const Kind &k : kKinds) {
        const fixtures::TextureSpec spec = Texture(picture, k.formatcode);
        // The DXT1 texture is kept for the archives below, so the picture does not have to be
        // compressed again.
        if (k.formatcode == 1) dxt1 = spec;
        testing_support::WriteFile(
            (dir / (std::string(k.name) + ".data")).string(),
            fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::TextureRecord("Tex", spec)}));
    }
    std::vector<fixtures::DataRecord> all;
    // Each texture has the same pixels but its own name and id, from 0x300 to 0x307, so the eight
    // can be told apart within one datafile.
    for (uint32_t i = 0; i < 8; ++i)
        all.push_back(fixtures::TextureRecord("Tex_" + std::to_string(i), dxt1, 0x300 + i));
    // The outer braces make a list of one datafile that holds all eight textures; the loop below
    // instead gives each texture a datafile to itself.
    WriteArchive(dir / "one" / "DataPC" / "Area.forge", {all});
    std::vector<std::vector<fixtures::DataRecord>> each;
    for (uint32_t i = 0; i < 15; ++i)
        each.push_back({fixtures::TextureRecord("Tex_" + std::to_string(i), dxt1, 0x300 + i)});
    WriteArchive(dir / "fifteen" / "DataPC" / "Area.forge", each);
    // Cuts the list to its first eight, the same textures as in the single datafile. The archive
    // of fifteen must already be written by now.
    each.resize(8);
    WriteArchive(dir / "eight" / "DataPC" / "Area.forge", each);
    return 0;
}

} // namespace

// One program with three roles: with "one" it does a single conversion, with "setup" it writes the
// inputs, and otherwise it runs the bench, starting itself through argv[0] for the other two.
int main(int argc, char **argv) {
    if (argc == 5 && std::string(argv[1]) == "one") return One(argv[2], argv[3], argv[4]);
    if (argc == 3 && std::string(argv[1]) == "setup") return Setup(argv[2]);
    testing_support::TempDir dir;
    if (!bench::RunQuiet({argv[0], "setup", dir.Path().string()})) {
        std::printf("setup failed\n");
        return 1;
    }
    std::printf("%u by %u textures of a smooth picture with noise (libsquish's range fit); each figure a "
                "process doing one conversion, median of %d; peak memory of that process\n",
                kSide, kSide, kRepetitions);
    std::printf("%-6s %-34s %10s %14s %12s\n", "kind", "writer", "time", "file", "peak memory");
    for (const Kind &k : kKinds) {
        const std::string datafile = (dir.Path() / (std::string(k.name) + ".data")).string();
        // The plug-in must stay first: the other rows are printed relative to its result, which is
        // stored in `ours` when its turn comes.
        const char *const methods[][2] = {{"ours", "the plug-in (streamed, zlib 1)"},
                                          {"stb", "decoded whole + stb_image_write"},
                                          {"libpng", "decoded whole + libpng, zlib 1"}};
        Measured ours;
        for (const auto &[method, label] : methods) {
            const Measured m = Measure(argv[0], method, datafile, dir.Path());
            if (std::string(method) == "ours") ours = m;
            // Four characters are kept of each ratio, so 900 ms against 300 ms shows as 3.00x and
            // 12.5 as 12.5x. The size ratio has the plug-in's file on top: below 1 its file is the
            // smaller one.
            std::printf("%-6s %-34s %7.0f ms %11ju B %9.1f MB   %s\n", k.name, label, m.ms, m.bytes, m.peakMb,
                        std::string(method) == "ours"
                            ? ""
                            : ("the plug-in: " + std::to_string(m.ms / ours.ms).substr(0, 4) + "x as fast, " +
                               std::to_string(double(ours.bytes) / double(m.bytes)).substr(0, 4) + " the size")
                                  .c_str());
        }
    }
    std::printf("\nvorlen-cli unpack --png -j 15 of 4096x4096 DXT1 textures, whole process, median of %d\n",
                kRepetitions);
    const Measured a = Unpack(dir.Path() / "one", dir.Path());
    const Measured b = Unpack(dir.Path() / "eight", dir.Path());
    const Measured c = Unpack(dir.Path() / "fifteen", dir.Path());
    std::printf("8 textures in 1 datafile    %7.0f ms %9.1f MB peak\n", a.ms, a.peakMb);
    // The ratio compares equal work, eight textures each way: 1.00x means that packing them into
    // one datafile costs no extra time, and 2.00x that it takes twice as long.
    std::printf("8 textures in 8 datafiles   %7.0f ms %9.1f MB peak   (1 datafile: %.2fx the time)\n", b.ms, b.peakMb,
                a.ms / b.ms);
    std::printf("15 textures in 15 datafiles %7.0f ms %9.1f MB peak\n", c.ms, c.peakMb);
    return 0;
}
