#pragma once

// Small typed readers for the payload decoders of the exporters. Each returns
// false and fills the error text (with the JSON path of the offending key) when a
// present key has the wrong JSON type; a missing or null key is left to the caller.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace kestro::exportjson {

enum class Presence { Missing, Present };

// Looks up key in object; null counts as missing. Sets *value to the element.
Presence find(const nlohmann::json& object, const char* key, const nlohmann::json** value);

bool readString(const nlohmann::json& value, const std::string& path, std::string& out, std::string* error);
bool readBool(const nlohmann::json& value, const std::string& path, bool& out, std::string* error);
// Integers must be whole numbers that fit in 64 bits; 2.0 is accepted as 2, 2.5 is not.
bool readInteger(const nlohmann::json& value, const std::string& path, std::int64_t& out, std::string* error);
bool requireArray(const nlohmann::json& value, const std::string& path, std::string* error);
bool requireObject(const nlohmann::json& value, const std::string& path, std::string* error);

void fail(std::string* error, const std::string& text);
std::string child(const std::string& path, const char* key);
std::string element(const std::string& path, std::size_t index);

} // namespace kestro::exportjson
