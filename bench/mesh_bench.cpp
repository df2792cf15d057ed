// OBJ export of a mesh of a million vertices, in MB/s of text, beside a bare loop that formats
// the same coordinates with std::to_chars(fixed, 6) and writes them, timed in the same run; and
// the export of a mesh whose 200,000 sub-meshes name 200,000 different items of their datafile,
// beside the same export at a hundredth of the size, times 100: material look-ups that cost the
// same whatever the number of items keep the two equal.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "datafile_builder.h"
#include "mesh_builder.h"
#include "plugin_log.h"
#include "test_files.h"
#include "vorlen_plugin.h"

namespace {

constexpr int kRepetitions = 5;
constexpr uint32_t kVertices = 1000000;
constexpr uint32_t kTriangles = 330000;
constexpr uint32_t kManyObjects = 200000;
constexpr uint32_t kScale = 100;

// The same lines as the export's vertex part, from the same floats, with the standard formatter.
uintmax_t WriteWithToChars(const std::vector<fixtures::Vertex40> &vertices, const std::string &path) {
    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    std::vector<char> buf(1 << 16);
    size_t len = 0;
    uintmax_t total = 0;
    auto flush = [&] {
        std::fwrite(buf.data(), 1, len, out);
        total += len;
        len = 0;
    };
    auto number = [&](float value) {
        buf[len++] = ' ';
        len = static_cast<size_t>(
            std::to_chars(buf.data() + len, buf.data() + buf.size(), value, std::chars_format::fixed, 6).ptr -
            buf.data());
    };
    for (const auto &v : vertices) {
        if (len + 200 > buf.size()) flush();
        buf[len++] = 'v';
        number(v.x), number(v.y), number(v.z);
        buf[len++] = '\r', buf[len++] = '\n';
    }
    for (const auto &v : vertices) {
        if (len + 200 > buf.size()) flush();
        buf[len++] = 'v', buf[len++] = 't';
        number(v.u), number(v.v);
        buf[len++] = '\r', buf[len++] = '\n';
    }
    flush();
    std::fclose(out);
    return total;
}

// A datafile of a mesh whose `objects` sub-meshes of one triangle each name a material of their
// own, and those materials, listed after the mesh; each material's texture set names no item.
void WriteManyMaterials(const std::string &path, uint32_t objects) {
    fixtures::MeshPlan plan;
    plan.vertexData = fixtures::Vertices40({{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}});
    plan.indices = {0, 1, 2};
    std::vector<fixtures::DataRecord> items(1);
    for (uint32_t i = 0; i < objects; ++i) {
        plan.submeshes.push_back({.vertexcount = 3, .firstindex = 0, .trianglecount = 1, .refslot = i});
        plan.refs.push_back(0x100000 + i);
        items.push_back(fixtures::MaterialRecord("Mat", 0x100000 + i, 0xFFFFFFFF));
    }
    items[0] = fixtures::MeshRecord("Many", 0x10, plan);
    testing_support::WriteFile(path, fixtures::DatafileBytes(fixtures::HeadRecord(), items));
}

// The median time of the export of the first item of the datafile at `path`.
double ExportMs(const std::string &path, int repetitions) {
    ItemCallback callback = &testing_support::IgnoreLine;
    VorlenDataLoad(path.c_str(), &callback, 0);
    double ms = bench::MedianMs(repetitions, [] { VorlenDataExtract(0, 0); });
    if (std::string(VorlenLastError()) != "") std::printf("error: %s\n", VorlenLastError());
    return ms;
}

} // namespace

int main() {
    testing_support::TempDir dir;
    testing_support::WorkingFolder folder(dir.Path());
    testing_support::StartPlugin(&testing_support::IgnoreLine);

    std::vector<fixtures::Vertex40> vertices(kVertices);
    uint32_t state = 2008;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (auto &v : vertices)
        v = {next() * 200 - 100, next() * 200 - 100, next() * 50, next(), next()};
    fixtures::MeshPlan plan;
    plan.vertexData = fixtures::Vertices40(vertices);
    for (uint32_t i = 0; i < 3 * kTriangles; ++i)
        plan.indices.push_back(static_cast<uint16_t>((i * 7u) % 65536u));
    plan.submeshes = {{.vertexcount = kVertices, .firstindex = 0, .trianglecount = kTriangles, .refslot = 0}};
    plan.refs = {0x20};
    fixtures::DataRecord mesh;
    mesh.typeId = 0x415D9568;
    mesh.name = "Big";
    mesh.id = 0x10;
    mesh.payload = fixtures::MeshPayload(plan);
    const std::string data = dir / "Big.data";
    testing_support::WriteFile(data, fixtures::DatafileBytes(fixtures::HeadRecord(), {mesh}));
    ItemCallback callback = &testing_support::IgnoreLine;
    VorlenDataLoad(data.c_str(), &callback, 0);

    double exportMs = bench::MedianMs(kRepetitions, [] { bench::Command([] { VorlenDataExtract(0, 0); }); });
    if (std::string(VorlenLastError()) != "") std::printf("error: %s\n", VorlenLastError());
    auto objBytes = std::filesystem::file_size(dir.Path() / "Big.obj");
    uintmax_t loopBytes = 0;
    double loopMs = bench::MedianMs(kRepetitions, [&] { loopBytes = WriteWithToChars(vertices, dir / "loop.txt"); });

    const double objMb = static_cast<double>(objBytes) / 1e6, loopMb = static_cast<double>(loopBytes) / 1e6;
    const double exportRate = objMb / (exportMs / 1e3), loopRate = loopMb / (loopMs / 1e3);
    std::printf("%d repetitions each, median\n", kRepetitions);
    std::printf("%-52s %9.2f ms %10.1f MB %8.1f MB/s\n", "OBJ export, 1,000,000 vertices, 330,000 faces", exportMs,
                objMb, exportRate);
    std::printf("%-52s %9.2f ms %10.1f MB %8.1f MB/s\n", "to_chars(fixed, 6) loop over the same vertices", loopMs,
                loopMb, loopRate);
    std::printf("export rate / loop rate: %.2f\n", exportRate / loopRate);

    const std::string many = dir / "Many.data", few = dir / "Few.data";
    WriteManyMaterials(many, kManyObjects);
    WriteManyMaterials(few, kManyObjects / kScale);
    const double manyMs = ExportMs(many, kRepetitions), fewMs = ExportMs(few, kRepetitions);
    std::printf("%-52s %9.2f ms\n", "export, 200,000 sub-meshes naming 200,000 items", manyMs);
    std::printf("%-52s %9.2f ms\n", "export, 2,000 sub-meshes naming 2,000 items, x 100", fewMs * kScale);
    return 0;
}
