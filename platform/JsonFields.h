#pragma once

// Typed reads of the fields of JSON objects that come from outside: the pages'
// messages, the stores on disk, the settings record and the update feed. A key
// holding JSON null counts as missing everywhere.
//
// Two flavours: the field readers answer "this type, or nothing" for callers that
// fall back to a default, and the checked readers fail with a text naming the
// value's path for decoders that must say what was wrong.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestro::JsonFields {

// The value at key, or null when object is not an object, lacks the key or holds
// null there.
const nlohmann::json* find(const nlohmann::json& object, const char* key);

// The integer rule: a JSON integer, or a float with no fractional part (2.0 is 2;
// 2.5, NaN and the infinities are not). OutOfRange is an integer beyond 64 bits;
// a float beyond them is NotInteger.
enum class IntegerStatus { Ok, NotInteger, OutOfRange };
IntegerStatus toInteger(const nlohmann::json& value, std::int64_t& out);

// Field readers: none when the key is missing or holds another type.
const std::string* string(const nlohmann::json& object, const char* key);
std::optional<bool> boolean(const nlohmann::json& object, const char* key);
std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key);  // by the integer rule
std::optional<double> number(const nlohmann::json& object, const char* key);        // any JSON number
const nlohmann::json* array(const nlohmann::json& object, const char* key);

// Checked readers of one value found at path ("blocks[0].level"; empty for the
// top-level value). On a wrong type they return false and set *error (if given)
// to a text that names the path.
bool readString(const nlohmann::json& value, const std::string& path, std::string& out, std::string* error);
bool readBool(const nlohmann::json& value, const std::string& path, bool& out, std::string* error);
bool readInteger(const nlohmann::json& value, const std::string& path, std::int64_t& out, std::string* error);
bool requireArray(const nlohmann::json& value, const std::string& path, std::string* error);
bool requireObject(const nlohmann::json& value, const std::string& path, std::string* error);
// The text for a required key that is missing (or null) at path.
std::string missing(const std::string& path);

void fail(std::string* error, const std::string& text);
std::string child(const std::string& path, const char* key);
std::string element(const std::string& path, std::size_t index);

} // namespace kestro::JsonFields
