// What the mesh tests share: datafiles of a mesh and the items its materials lead to, loaded
// through the plug-in's exports, and the text files the export writes, line by line.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "session/datafile_session.h"
#include "datafile_builder.h"
#include "engine/byte_source.h"
#include "mesh/mesh.h"
#include "session/session.h"
#include "mesh_builder.h"
#include "plugin_log.h"
#include "test_files.h"
#include "vorlen_plugin.h"

namespace mesh_scene {

using fixtures::Bytes;
using fixtures::DataRecord;

constexpr uint32_t kMesh = fixtures::kMeshType, kSet = fixtures::kTextureSetType;

using fixtures::Record;

inline Bytes Values(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values)
        fixtures::PutU32(out, v);
    return out;
}

inline DataRecord MeshItem(std::string name, uint32_t id, const fixtures::MeshPlan &plan) {
    return fixtures::MeshRecord(std::move(name), id, plan);
}
inline DataRecord MaterialItem(std::string name, uint32_t id, uint32_t setId) {
    return fixtures::MaterialRecord(std::move(name), id, setId);
}
inline DataRecord SetItem(std::string name, uint32_t id, uint32_t diffuse, uint32_t normal, uint32_t specular) {
    return fixtures::TextureSetRecord(std::move(name), id, diffuse, normal, specular);
}
inline DataRecord ReferenceItem(std::string name, uint32_t id, uint32_t textureId) {
    return fixtures::ReferenceRecord(std::move(name), id, textureId);
}
inline DataRecord TextureItem(std::string name, uint32_t id) { return fixtures::TextureRecord(std::move(name), id); }

// The text of a file split at CR LF; a last line without CR LF is kept as it is.
inline std::vector<std::string> Lines(const std::filesystem::path &path) {
    Bytes bytes = testing_support::ReadFile(path);
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

class MeshTest : public ::testing::Test {
protected:
    MeshTest() : work(dir.Path() / "work"), folder((std::filesystem::create_directory(work), work)) {
        testing_support::StartPlugin();
    }

    void Load(const std::vector<DataRecord> &items) {
        testing_support::WriteFile(path, fixtures::DatafileBytes(fixtures::HeadRecord(), items));
        ItemCallback callback = &testing_support::IgnoreLine;
        VorlenDataLoad(path.c_str(), &callback, 0);
        log.clear();
    }

    // The export through the plug-in's extraction; no error and no open stream after it.
    bool Export(int32_t index) {
        bool result = VorlenDataExtract(index, 0) != 0;
        EXPECT_STREQ(VorlenLastError(), "");
        return result;
    }

    // ReadMesh on its own, for the model it reads.
    irvane::MeshModel Read(int32_t index, bool expected = true) {
        irvane::MeshModel model;
        EXPECT_EQ(irvane::ReadMesh(irvane::CurrentDatafile, static_cast<size_t>(index),
                                   irvane::FileSource(irvane::CurrentDatafile.path), model, irvane::HostLines()),
                  expected);
        return model;
    }

    std::vector<std::string> Out(const std::string &name) const { return Lines(work / name); }

    testing_support::TempDir dir;
    std::filesystem::path work;
    testing_support::WorkingFolder folder;
    std::string path = dir / "Model.data";
    std::vector<std::string> &log = testing_support::PluginLog();
};

// Three vertices of stride 40 and one triangle: the smallest whole model.
inline fixtures::MeshPlan TriangleMesh(std::vector<uint32_t> refs = {0x20}) {
    fixtures::MeshPlan plan;
    plan.vertexData = fixtures::Vertices40(
        {{0, 0, 0, 0, 0}, {1.5f, -0.25f, 0, 1, 0}, {0.0078125f, 123.456787109375f, -0.0000001f, 0.5f, 1}});
    plan.indices = {0, 1, 2};
    plan.submeshes = {{.vertexcount = 3, .firstindex = 0, .trianglecount = 1, .refslot = 0}};
    plan.refs = std::move(refs);
    return plan;
}

} // namespace mesh_scene
