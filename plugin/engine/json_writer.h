// JSON text written as it goes: values, objects and arrays with their commas, strings escaped,
// numbers written the same whatever the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace irvane {

class JsonWriter {
public:
    JsonWriter &BeginObject();
    JsonWriter &EndObject();
    JsonWriter &BeginArray();
    JsonWriter &EndArray();
    // The key of the next value inside an object.
    JsonWriter &Key(std::string_view key);
    // Bytes of the system's 8-bit code page, taken as Latin-1 and written as UTF-8, escaped.
    JsonWriter &String(std::string_view text);
    // The shortest text that reads back as the same double; a value that is not finite as 0.
    JsonWriter &Number(double value);
    JsonWriter &Integer(uint64_t value);

    const std::string &Text() const { return text_; }

private:
    void BeforeValue();

    std::string text_;
    std::vector<bool> hasItems_; // per open object or array
    bool afterKey_ = false;
};

} // namespace irvane
