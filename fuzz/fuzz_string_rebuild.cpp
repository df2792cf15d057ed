// Rebuilds a string package from arbitrary text. A rebuilt package must list as one record and
// survive a second extract-and-rebuild unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "datafile_builder.h"
#include "fuzz_common.h"

namespace {

int32_t g_items = 0;
void CountItem(const char *) { ++g_items; }

std::vector<uint8_t> Slurp(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool Load(const std::string &path) {
    g_items = 0;
    ItemCallback callback = &CountItem;
    VorlenDataLoad(path.c_str(), &callback, 0);
    return g_items == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto &run = fuzzing::RunFolder();
    const auto datafile = (run / "Words.data").string();
    static const std::vector<uint8_t> original = [] {
        fixtures::DataRecord package;
        package.typeId = 0x6E3C9C6F;
        package.name = "Words";
        package.id = 1;
        package.payload = fixtures::StringPackagePayload({{1, u"one"}, {2, u"two"}});
        return fixtures::RecordBytes(package);
    }();
    fuzzing::WriteBytes(datafile, original.data(), original.size());

    // Most inputs get the byte order mark, so that the parser behind it is what gets explored.
    std::vector<uint8_t> source;
    if (!(size >= 2 && data[0] == 0xFF && data[1] == 0xFE)) source = {0xFF, 0xFE};
    source.insert(source.end(), data, data + size);
    const auto sourcePath = (run / "source.txt").string();
    fuzzing::WriteBytes(sourcePath, source.data(), source.size());

    if (!Load(datafile)) std::abort();
    if (VorlenDataReplace(sourcePath.c_str(), 0)) {
        const auto rebuilt = (run / "WordsNEW").string();
        const auto first = Slurp(rebuilt);
        if (!Load(rebuilt)) std::abort();
        std::filesystem::rename(rebuilt, run / "Again.data");
        const auto again = (run / "Again.data").string();
        if (!Load(again) || !VorlenDataExtract(0, 0)) std::abort();
        if (!VorlenDataReplace((run / "work" / "Words.txt").c_str(), 0)) std::abort();
        if (Slurp(run / "AgainNEW") != first) std::abort();
    }
    fuzzing::Sweep();
    return 0;
}
