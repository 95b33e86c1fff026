/*
 * Reads typed values out of parsed JSON without throwing on a wrong type. The field readers all go
 * through find, which folds the missing cases into a null pointer; the checked readers take a
 * value already found and report through fail. Both integer readers share toInteger, so they
 * accept the same numbers. Decoders build the paths for error texts with child and element as they
 * descend.
 */
#include "platform/JsonFields.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace kestro::JsonFields {

namespace {

// The top-level value has no path, so a fixed word stands for it, without quotes.
std::string where(const std::string& path) {
    return path.empty() ? std::string("载荷") : "\"" + path + "\"";
}

} // namespace

// The result points into object and is valid only while that object lives and the entry is not
// removed or replaced.
const nlohmann::json* find(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Writes out only when it returns Ok. Unsigned is tested first because is_number_integer is true
// for unsigned values too, and reading a large one as int64 would wrap: 9223372036854775807 is Ok,
// one more is OutOfRange.
IntegerStatus toInteger(const nlohmann::json& value, std::int64_t& out) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return IntegerStatus::OutOfRange;
        out = static_cast<std::int64_t>(u);
        return IntegerStatus::Ok;
    }
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return IntegerStatus::Ok;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 itself is not representable as int64, hence the strict upper bound.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            // Converting a double outside the int64 range is undefined, so the bounds must be
            // tested before this cast. -2^63 is exactly representable in both types, so the lower
            // bound is inclusive.
            out = static_cast<std::int64_t>(d);
            return IntegerStatus::Ok;
        }
    }
    return IntegerStatus::NotInteger;
}

// Points at the string inside object, without a copy. An empty string gives a non-null pointer,
// which keeps it apart from a missing key.
const std::string* string(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = find(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::optional<bool> boolean(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = find(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = find(object, key);
    std::int64_t out = 0;
    if (!value || toInteger(*value, out) != IntegerStatus::Ok) return std::nullopt;
    return out;
}

// Integers are converted too; beyond 2^53 the result may be rounded.
std::optional<double> number(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = find(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

const nlohmann::json* array(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = find(object, key);
    return value && value->is_array() ? value : nullptr;
}

void fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Starting from an empty path, child gives "blocks", element with index 0 gives "blocks[0]", and
// child again gives "blocks[0].level".
std::string child(const std::string& path, const char* key) {
    return path.empty() ? std::string(key) : path + "." + key;
}

std::string element(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

std::string missing(const std::string& path) { return "\"" + path + "\" 缺失"; }

// On failure out keeps its earlier value, and on success *error is not cleared, so callers must go
// by the return value.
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
    switch (toInteger(value, out)) {
    case IntegerStatus::Ok: return true;
    case IntegerStatus::OutOfRange: fail(error, where(path) + " 超出整数范围"); return false;
    // Leaves the switch for the wrong-type text below, which also covers fractions such as 2.5 and
    // values that are not numbers.
    case IntegerStatus::NotInteger: break;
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

// Checks the type only; afterwards the caller goes on reading from the same value.
bool requireObject(const nlohmann::json& value, const std::string& path, std::string* error) {
    if (!value.is_object()) {
        fail(error, where(path) + " 应为对象");
        return false;
    }
    return true;
}

} // namespace kestro::JsonFields
