#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kestro {

// Parses one JSON text (RFC 8259) into a value, or none when it is not valid JSON
// or nests deeper than 512 levels. Built for big messages from the pages: long
// strings are copied in runs rather than byte by byte. Text must be UTF-8; an
// escaped lone surrogate ("\ud800") becomes U+FFFD, since JSON.stringify produces
// those for broken text and the rest of the message is still worth having.
std::optional<nlohmann::json> parseJsonText(std::string_view text);

// Appends the compact JSON text of value to out. Returns false, leaving out as it
// was, when the value holds text that is not valid UTF-8.
bool appendCompactJson(std::string& out, const nlohmann::json& value);

} // namespace kestro
