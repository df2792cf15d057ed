// A datafile written to a temporary folder and loaded into the plug-in, with the work folder that
// extraction writes into; shared by the texture tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "session/datafile_session.h"
#include "engine/byte_source.h"
#include "io/output_run.h"
#include "session/session.h"
#include "texture/texture.h"
#include "datafile_builder.h"
#include "plugin_log.h"
#include "test_files.h"
#include "texture_builder.h"
#include "vorlen_plugin.h"

namespace texture_tests {

using fixtures::Bytes;

inline Bytes Values(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values)
        fixtures::PutU32(out, v);
    return out;
}

// A DXT1 block: colour0, colour1 and the 2-bit indices of pixels 0 to 15.
inline Bytes Dxt1Block(uint16_t c0, uint16_t c1, uint32_t indices) {
    Bytes out;
    fixtures::PutU16(out, c0);
    fixtures::PutU16(out, c1);
    fixtures::PutU32(out, indices);
    return out;
}

// Pixel n takes palette entry n mod 4.
constexpr uint32_t kEntryByColumn = 0xE4E4E4E4;

// The TGA conversion of the loaded datafile's item `index` into the working folder, under the
// session's run and log, as the mesh export calls it.
inline bool ConvertToTga(int32_t index) {
    irvane::OutputFolder folder(irvane::SessionRun());
    return irvane::ConvertTextureToTga(irvane::CurrentDatafile, static_cast<size_t>(index),
                                       irvane::FileSource(irvane::CurrentDatafile.path), folder, irvane::HostLines());
}

class TextureSession : public ::testing::Test {
protected:
    TextureSession()
        : work(dir.Path() / "work"), folder((std::filesystem::create_directory(dir.Path() / "work"), work)) {
        testing_support::StartPlugin();
    }

    void Load(const Bytes &bytes) {
        original = bytes;
        testing_support::WriteFile(path, bytes);
        ItemCallback callback = &testing_support::IgnoreLine;
        VorlenDataLoad(path.c_str(), &callback, 0);
        log().clear();
    }
    void LoadTextures(const std::vector<fixtures::DataRecord> &records) {
        Load(fixtures::DatafileBytes(fixtures::HeadRecord(), records));
    }

    // Extraction through the export, which must leave no stream open and report no error.
    bool Extract(int32_t index) {
        bool result = VorlenDataExtract(index, 0) != 0;
        EXPECT_STREQ(VorlenLastError(), "");
        return result;
    }

    // Replaces item `index` from a DDS file holding `dds`.
    bool Replace(int32_t index, const Bytes &dds) {
        testing_support::WriteFile(dir / "new.dds", dds);
        log().clear();
        VorlenBeginRun(nullptr, nullptr); // a command of its own, as the host runs it
        bool result = VorlenDataReplace((dir / "new.dds").c_str(), index) != 0;
        return result;
    }

    Bytes Out(const std::string &name) const { return testing_support::ReadFile(work / name); }
    bool Exists(const std::string &name) const { return std::filesystem::exists(work / name); }
    std::string Rebuilt() const { return dir / "RockNEW"; }
    static std::vector<std::string> &log() { return testing_support::PluginLog(); }

    testing_support::TempDir dir;
    std::filesystem::path work;
    testing_support::WorkingFolder folder;
    std::string path = dir / "Rock.data";
    Bytes original;
};

} // namespace texture_tests
