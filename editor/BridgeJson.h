#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace kestro {

// Appends the compact JSON text of value to out. Returns false, leaving out as it
// was, when the value holds text that is not valid UTF-8.
bool appendCompactJson(std::string& out, const nlohmann::json& value);

} // namespace kestro
