/*
 * Encodes into a four-byte buffer and appends only the bytes written.
 */
#include "platform/Utf8Append.h"

namespace kestro::Utf8 {

void append(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, static_cast<size_t>(put(bytes, c) - bytes));
}

} // namespace kestro::Utf8
