/*
 * Reads a whole file or standard input into memory and, on request, parses it as JSON, turning
 * both I/O and syntax failures into an error text and an empty result.
 */
#include "tools/PayloadFile.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestro::tool {

std::optional<std::string> readWholeFile(const std::string& path, std::string* error) {
    const bool stdinput = path == "-";
    std::FILE* file = stdinput ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = "无法读取 " + path + "：" + std::strerror(errno);
        return std::nullopt;
    }
    std::string data;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
    // fread returns 0 at end of file and on error alike; ferror tells them apart.
    const bool failed = std::ferror(file);
    // Saved before fclose, which may change errno.
    const int savedErrno = errno;
    // stdin was not opened here, so it stays open.
    if (!stdinput) std::fclose(file);
    if (failed) {
        *error = "无法读取 " + path + "：" + std::strerror(savedErrno);
        return std::nullopt;
    }
    return data;
}

std::optional<nlohmann::json> readPayloadFile(const std::string& path, std::string* error) {
    auto text = readWholeFile(path, error);
    if (!text) return std::nullopt;
    try {
        return nlohmann::json::parse(*text);
    } catch (const nlohmann::json::parse_error& e) {
        *error = path + " 不是有效的 JSON：" + e.what();
        return std::nullopt;
    }
}

} // namespace kestro::tool
