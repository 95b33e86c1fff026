/*
 * Checks the type of one JSON value at a time and copies it into a typed output, or composes an
 * error sentence that names the place by its path. A caller fetches a value with find, lengthens
 * the path with child or element as it descends, and hands both to a reader. Outputs are written
 * after the check has passed, so a failed read leaves them as they were.
 */
#include "export/JsonRead.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace kestro::exportjson {

void fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// child("themes[2]", "key") gives "themes[2].key"; at the top level the path is empty and the key
// stands alone.
std::string child(const std::string& path, const char* key) {
    return path.empty() ? std::string(key) : path + "." + key;
}

std::string element(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// An empty path means the payload itself, which is named by a word without quotes.
static std::string where(const std::string& path) {
    return path.empty() ? std::string("载荷") : "\"" + path + "\"";
}

// The pointer leads into object, so it holds only while object lives unchanged. When the result is
// Missing, *value is not touched.
Presence find(const nlohmann::json& object, const char* key, const nlohmann::json** value) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return Presence::Missing;
    *value = &*it;
    return Presence::Present;
}

bool readString(const nlohmann::json& value, const std::string& path, std::string& out, std::string* error) {
    if (!value.is_string()) {
        fail(error, where(path) + " 应为字符串");
        return false;
    }
    out = value.get_ref<const std::string&>();
    return true;
}

bool readBool(const nlohmann::json& value, const std::string& path, bool& out, std::string* error) {
    if (!value.is_boolean()) {
        fail(error, where(path) + " 应为布尔值");
        return false;
    }
    out = value.get<bool>();
    return true;
}

bool readInteger(const nlohmann::json& value, const std::string& path, std::int64_t& out, std::string* error) {
    // The library counts unsigned numbers as integers too, hence the second test inside; above
    // 2^63-1 the cast would turn them negative.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT64_MAX)) {
                fail(error, where(path) + " 超出整数范围");
                return false;
            }
            out = static_cast<std::int64_t>(u);
        } else {
            out = value.get<std::int64_t>();
        }
        return true;
    }
    // A number written as 1e3 is parsed as floating point and still accepted as 1000.
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 2^63 itself is not representable as int64, hence the strict upper bound.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            out = static_cast<std::int64_t>(d);
            return true;
        }
    }
    fail(error, where(path) + " 应为整数");
    return false;
}

bool requireArray(const nlohmann::json& value, const std::string& path, std::string* error) {
    if (!value.is_array()) {
        fail(error, where(path) + " 应为数组");
        return false;
    }
    return true;
}

bool requireObject(const nlohmann::json& value, const std::string& path, std::string* error) {
    if (!value.is_object()) {
        fail(error, where(path) + " 应为对象");
        return false;
    }
    return true;
}

} // namespace kestro::exportjson
