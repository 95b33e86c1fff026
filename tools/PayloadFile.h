#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace kestro::tool {

// The whole file ("-" reads standard input), or nothing with error set.
std::optional<std::string> readWholeFile(const std::string& path, std::string* error);

// The file parsed as JSON, or nothing with error set (unreadable file or bad JSON).
std::optional<nlohmann::json> readPayloadFile(const std::string& path, std::string* error);

} // namespace kestro::tool
