// Reading and writing the stored options, over an in-memory settings key.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <variant>

#include "fake_ui.h"
#include "settings.h"

using testing_support::FakeUi;
using vorlen::Box;

namespace {

// A value is an integer or, to stand for a value of another type, a text.
class MemoryStore : public vorlen::SettingsStore {
public:
    // Stands for the key's presence. OpenKey sets it when asked to create, and a test that needs
    // an already stored key sets it by hand.
    bool exists = false;
    std::map<std::string, std::variant<int32_t, std::string>> values;
    // Names in the order ReadInteger was asked for them, including a read that then throws.
    // HasValue leaves no trace here, so a test can tell a value that was looked up from one that
    // was read.
    std::vector<std::string> reads;

    // Without `create` this reports the current state and changes nothing, which is how the
    // first-run test can tell a reading open from a writing one.
    bool OpenKey(bool create) override {
        if (create) exists = true;
        return exists;
    }
    bool HasValue(const std::string &name) override { return values.count(name) > 0; }
    // The name is logged before the check, so a failing read still shows in `reads`. A missing
    // value and a text value give the same error, which is why a missing "Plugin" is reported as
    // an invalid data type.
    int32_t ReadInteger(const std::string &name) override {
        reads.push_back(name);
        auto it = values.find(name);
        if (it == values.end() || !std::holds_alternative<int32_t>(it->second))
            throw vorlen::SettingsError("Invalid data type for '" + name + "'");
        return std::get<int32_t>(it->second);
    }
    // Assigning an integer also replaces a text held under that name, so a value of the wrong type
    // does not survive a write.
    void WriteInteger(const std::string &name, int32_t value) override { values[name] = value; }
    // Erasing a name that is not there does nothing, so deletion needs no check beforehand.
    void DeleteValue(const std::string &name) override { values.erase(name); }
};

// Adds names counted from 1 to whatever a new FakeUi holds and leaves the chosen position alone.
FakeUi UiWithPlugins(int plugins) {
    FakeUi ui;
    for (int i = 0; i < plugins; ++i)
        ui.selectorItems.push_back("plugin " + std::to_string(i + 1));
    return ui;
}

} // namespace

TEST(Settings, FirstRunKeepsTheDesignedStatesAndCloseStoresThem) {
    MemoryStore store;
    FakeUi ui = UiWithPlugins(1);
    vorlen::ReadSettings(store, ui);
    EXPECT_FALSE(store.exists); // reading never creates the key
    EXPECT_EQ(ui.page, vorlen::kArchives);
    EXPECT_TRUE(ui.Option(Box::AutoConvert));
    vorlen::WriteSettings(store, ui);
    // The whole map is compared, so an extra value fails too: "Plugin" must be absent while
    // forcing is off. The option Box::DoNotCheck is stored under the name "DoNotCare".
    EXPECT_EQ(store.values,
              (decltype(store.values){
                  {"DefaultTab", -1},
                  {"ExpandInfo", 0},
                  {"AutoConvert", 1},
                  {"DoNotCare", 0},
                  {"ForcePlugin", 0},
                  {"WritePng", 0},
                  {"WriteGltf", 0}}));
}

// ExpandInfo, AutoConvert, DoNotCheck, ForcePlugin and WriteGltf are set opposite to what a first
// run stores, so a value that is lost on the way shows up. WritePng stays off, to catch two
// options sharing one name.
TEST(Settings, RoundTripWithForcing) {
    MemoryStore store;
    FakeUi before = UiWithPlugins(2);
    before.defaultTab = 2;
    before.SetOption(Box::ExpandInfo, true);
    before.SetOption(Box::AutoConvert, false);
    before.SetOption(Box::DoNotCheck, true);
    before.SetOption(Box::ForcePlugin, true);
    before.SetOption(Box::WriteGltf, true);
    before.selector = 2;
    vorlen::WriteSettings(store, before);
    // If "Plugin" had not been written, the lookup would insert integer 0 and the comparison with
    // 2 would fail.
    EXPECT_EQ(std::get<int32_t>(store.values["Plugin"]), 2);

    // A second window, so that what it shows can have come only through the store.
    FakeUi after = UiWithPlugins(2);
    vorlen::ReadSettings(store, after);
    EXPECT_EQ(after.defaultTab, 2);
    EXPECT_EQ(after.page, vorlen::kOptions); // "DefaultTab" 2 starts on the Options page
    EXPECT_TRUE(after.Option(Box::ExpandInfo));
    EXPECT_FALSE(after.Option(Box::AutoConvert));
    EXPECT_TRUE(after.Option(Box::DoNotCheck));
    EXPECT_TRUE(after.Option(Box::ForcePlugin));
    EXPECT_FALSE(after.Option(Box::WritePng));
    EXPECT_TRUE(after.Option(Box::WriteGltf));
    EXPECT_EQ(after.selector, 2);
    EXPECT_TRUE(after.errors.empty());
    // "Plugin" comes last because it is wanted only once "ForcePlugin" has been read as on. The
    // log covers the earlier WriteSettings as well, so the exact list also shows that writing read
    // no integers.
    EXPECT_EQ(store.reads, (std::vector<std::string>{"DefaultTab", "ExpandInfo", "AutoConvert", "DoNotCare",
                                                     "ForcePlugin", "WritePng", "WriteGltf", "Plugin"}));

    // Closing with forcing off deletes the stored position.
    after.SetOption(Box::ForcePlugin, false);
    vorlen::WriteSettings(store, after);
    EXPECT_EQ(store.values.count("Plugin"), 0u);
}

// A window whose selector has nothing chosen (started without the plug-in the stored position
// names) keeps the stored position instead of writing -1 over it; with none stored, -1 is
// written, so that the next start finds the value that forcing needs.
TEST(Settings, ForcingWithNothingChosenKeepsTheStoredPlugin) {
    struct Case {
        int plugins;
        std::optional<int32_t> stored;
        int selector;
        int32_t written;
    };
    // In the second case one plug-in is loaded, position 3 is stored and nothing is chosen, so 3
    // stays. In the fourth, position 0 is a real choice and replaces the stored 1; only -1 counts
    // as nothing chosen.
    const Case cases[] = {{0, 1, -1, 1}, {1, 3, -1, 3}, {0, std::nullopt, -1, -1}, {2, 1, 0, 0}, {2, 1, 2, 2}};
    for (const Case &c : cases) {
        MemoryStore store;
        store.exists = true;
        if (c.stored) store.values["Plugin"] = *c.stored;
        FakeUi ui = UiWithPlugins(c.plugins);
        ui.SetOption(Box::ForcePlugin, true);
        ui.selector = c.selector;
        vorlen::WriteSettings(store, ui);
        EXPECT_EQ(std::get<int32_t>(store.values["Plugin"]), c.written) << c.plugins << " " << c.selector;
    }
}

TEST(Settings, PluginIsReadOnlyWhenForcingWasStoredOn) {
    MemoryStore store;
    store.exists = true;
    // The text would raise an error if it were read, so an empty error list proves that it was
    // not. The other options are absent here, and that is no error either: they keep their states.
    store.values = {{"ForcePlugin", 0}, {"Plugin", std::string("garbage")}};
    FakeUi ui = UiWithPlugins(1);
    vorlen::ReadSettings(store, ui);
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(ui.selector, -1);
    // A stored position beyond the selector leaves nothing chosen.
    store.values = {{"ForcePlugin", 1}, {"Plugin", 5}};
    // Position 5 with one plug-in is of the right type, so it is dropped without an error, unlike
    // a text or a missing value.
    vorlen::ReadSettings(store, ui);
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(ui.selector, -1);
}

TEST(Settings, AFailureShowsTheErrorKeepsEarlierValuesAndReadsNoMore) {
    struct Case {
        std::map<std::string, std::variant<int32_t, std::string>> values;
        std::string error;
        // The states expected after the failed read: stored values for options read before the
        // failure, designed ones for the rest.
        bool expandInfo, autoConvert, forcePlugin;
    };
    // The results follow from the read order. In the first case ExpandInfo is already applied when
    // AutoConvert fails, and AutoConvert keeps its designed true. In the second, ForcePlugin is on
    // but "Plugin" is missing, so the read fails with forcing left on. In the third, "DefaultTab"
    // fails first, so the stored ExpandInfo 1 is not applied.
    const Case cases[] = {
        {{{"DefaultTab", 1}, {"ExpandInfo", 1}, {"AutoConvert", std::string("x")}, {"DoNotCare", 1}},
         "Invalid data type for 'AutoConvert'",
         true,
         true,
         false},
        {{{"ExpandInfo", 1}, {"ForcePlugin", 1}}, "Invalid data type for 'Plugin'", true, true, true},
        {{{"DefaultTab", std::string("1.5")}, {"ExpandInfo", 1}},
         "Invalid data type for 'DefaultTab'",
         false,
         true,
         false},
    };
    for (const Case &c : cases) {
        MemoryStore store;
        store.exists = true;
        store.values = c.values;
        FakeUi ui = UiWithPlugins(1);
        vorlen::ReadSettings(store, ui);
        EXPECT_EQ(ui.errors, std::vector<std::string>{c.error});
        EXPECT_EQ(ui.Option(Box::ExpandInfo), c.expandInfo) << c.error;
        EXPECT_EQ(ui.Option(Box::AutoConvert), c.autoConvert) << c.error;
        EXPECT_FALSE(ui.Option(Box::DoNotCheck)) << c.error; // never read after the failure
        EXPECT_EQ(ui.Option(Box::ForcePlugin), c.forcePlugin) << c.error;
    }
}

// The value -1 means no default tab. Position 2 is the Options page, so 3 is the first number past
// the pages; it and 7 are turned into -1 without being kept.
TEST(Settings, NoDefaultTabKeepsTheFirstPage) {
    for (int32_t tab : {-1, 3, 7}) {
        MemoryStore store;
        store.exists = true;
        store.values = {{"DefaultTab", tab}};
        FakeUi ui;
        ui.page = vorlen::kArchives;
        vorlen::ReadSettings(store, ui);
        EXPECT_EQ(ui.defaultTab, -1) << tab;
        EXPECT_EQ(ui.page, vorlen::kArchives) << tab;
    }
}

TEST(Settings, DecimalIntegerParsing) {
    // One optional sign and then decimal digits, nothing before or after them. The two limits of
    // int32_t pass, and 2147483648, one above the upper limit, fails.
    const std::pair<const char *, bool> cases[] = {
        {"0", true},           {"-1", true},   {"+7", true},   {"2147483647", true}, {"-2147483648", true},
        {"2147483648", false}, {"", false},    {"1.0", false}, {" 1", false},        {"0x10", false},
        {"true", false},       {"+-5", false}, {"+", false},   {"--5", false},       {"-+5", false}};
    for (const auto &[text, ok] : cases) {
        // A start value that none of the texts stands for, so a call that reports success without
        // storing a result is caught below.
        int32_t v = 12345;
        EXPECT_EQ(vorlen::ParseInt32(text, v), ok) << text;
        if (ok) EXPECT_EQ(v, std::stoi(text)) << text;
    }
}
