/*
 * Both functions alter a copy byte by byte; multi-byte UTF-8 sequences pass through intact because
 * their bytes all lie outside ASCII.
 */
#include "platform/AsciiCase.h"

namespace kestro {

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace kestro
