/*
 * Makes random UUID text from two 64-bit draws and checks the shape of such text.
 */
#include "platform/Uuid.h"

#include <cctype>
#include <mutex>
#include <random>

namespace kestro {

std::string makeUuid() {
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    uint64_t hi, lo;
    {
        // The engine is shared between calls, and drawing changes its state.
        std::lock_guard<std::mutex> lock(mutex);
        hi = engine();
        lo = engine();
    }
    hi = (hi & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
    // The top two bits become 10, so the fourth group starts with 8, 9, A or B.
    lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 15; i >= 0; --i) {
        out += digits[(hi >> (i * 4)) & 0xF];
        // Counting down from 15, eight digits are out after i == 8 and twelve after i == 4.
        if (i == 8 || i == 4) out += '-';
    }
    out += '-';
    for (int i = 15; i >= 0; --i) {
        out += digits[(lo >> (i * 4)) & 0xF];
        if (i == 12) out += '-';
    }
    return out;
}

// Accepts either letter case and does not check version or variant.
bool isUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace kestro
