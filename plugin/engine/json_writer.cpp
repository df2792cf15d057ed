/*
 * Appends JSON to one string while a stack of flags, one per open object or array, tells whether a
 * comma is due. Values and keys alike pass through BeforeValue. Callers must pair each Begin with
 * its End and put a Key before each value in an object, as nothing here checks this.
 */
#include "engine/json_writer.h"

#include <charconv>
#include <cmath>

namespace irvane {

void JsonWriter::BeforeValue() {
    // The key has already placed any comma, so its value follows the colon directly.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!hasItems_.empty()) {
        if (hasItems_.back()) text_ += ',';
        hasItems_.back() = true;
    }
}

JsonWriter &JsonWriter::BeginObject() {
    BeforeValue();
    text_ += '{';
    hasItems_.push_back(false);
    return *this;
}

JsonWriter &JsonWriter::EndObject() {
    text_ += '}';
    hasItems_.pop_back();
    return *this;
}

JsonWriter &JsonWriter::BeginArray() {
    BeforeValue();
    text_ += '[';
    hasItems_.push_back(false);
    return *this;
}

JsonWriter &JsonWriter::EndArray() {
    text_ += ']';
    hasItems_.pop_back();
    return *this;
}

JsonWriter &JsonWriter::Key(std::string_view key) {
    String(key);
    text_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter &JsonWriter::String(std::string_view text) {
    BeforeValue();
    text_ += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            text_ += '\\';
            text_ += ch;
        } else if (c < 0x20 || c == 0x7F) {
            constexpr char kHex[] = "0123456789abcdef";
            text_ += "\\u00";
            text_ += kHex[c >> 4];
            text_ += kHex[c & 0xF];
        } else if (c >= 0x80) {
            // Latin-1 codes equal Unicode code points, so two UTF-8 bytes suffice: 0xE9 becomes
            // 0xC3 0xA9.
            text_ += static_cast<char>(0xC0 | (c >> 6));
            text_ += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text_ += ch;
        }
    }
    text_ += '"';
    return *this;
}

JsonWriter &JsonWriter::Number(double value) {
    BeforeValue();
    // JSON has no NaN or infinity, and to_chars would write them as words.
    if (!std::isfinite(value)) value = 0;
    // The longest shortest-form double takes 24 characters, so to_chars cannot run out of room.
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    text_.append(buf, end);
    return *this;
}

JsonWriter &JsonWriter::Integer(uint64_t value) {
    BeforeValue();
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    text_.append(buf, end);
    return *this;
}

} // namespace irvane
