// The options that persist between runs, read at start-up and written at close.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host_ui.h"

namespace vorlen {

// A value of the wrong type, or a value that must be there and is not.
struct SettingsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The settings key: 32-bit integer values by name.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // Opens the key; without `create`, false when it does not exist.
    virtual bool OpenKey(bool create) = 0;
    virtual bool HasValue(const std::string &name) = 0;
    // Throws SettingsError when the value is missing or not a 32-bit integer.
    virtual int32_t ReadInteger(const std::string &name) = 0;
    virtual void WriteInteger(const std::string &name, int32_t value) = 0;
    virtual void DeleteValue(const std::string &name) = 0;
};

// Applies the stored settings to the window's controls. A failure shows its message in an error
// box; the values read before it stay applied and the rest are not read.
void ReadSettings(SettingsStore &store, HostUi &ui);
// Stores the controls' states; "Plugin" only while forcing is on, otherwise it is deleted, and
// not when the selector has nothing chosen while a stored choice exists.
void WriteSettings(SettingsStore &store, const HostUi &ui);

// Parses a decimal 32-bit integer (optional sign, digits only); false for anything else.
bool ParseInt32(const std::string &text, int32_t &value);

} // namespace vorlen
