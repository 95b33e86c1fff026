#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kestro {

// Diagnostic lines. Every line starts with its bracketed area tag, for example
// "[editor] loadFileURL /usr/share/kestro/web/index.html".
namespace Log {

using Sink = std::function<void(const std::string& line)>;

// Replaces each "%@" and "%llu" placeholder, in order, with the next argument.
// Surplus placeholders stay as written; surplus arguments are dropped.
std::string format(std::string_view pattern, const std::vector<std::string>& args);

void write(const std::string& line);

template <typename... Args>
void info(std::string_view pattern, const Args&... args);

// Installs where lines go (the system log in the program, a recorder in tests).
// Without a sink, lines go to standard error.
void setSink(Sink sink);

inline std::string arg(const std::string& s) { return s; }
inline std::string arg(std::string_view s) { return std::string(s); }
inline std::string arg(const char* s) { return s ? std::string(s) : std::string("(null)"); }
inline std::string arg(bool b) { return b ? "true" : "false"; }
template <typename T>
std::string arg(T v) requires std::is_arithmetic_v<T> { return std::to_string(v); }

template <typename... Args>
void info(std::string_view pattern, const Args&... args) {
    write(format(pattern, {arg(args)...}));
}

} // namespace Log

} // namespace kestro
