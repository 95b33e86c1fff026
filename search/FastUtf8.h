#pragma once

#include <string_view>

namespace kestro {

// Utf8::isValid's answer (strict UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF), checked 32 bytes at a time with AVX2 where the
// processor has it. Every file searched goes through this first.
bool isValidUtf8(std::string_view bytes);

// Whether this processor runs AVX2 code (asked once); the search's wide paths
// are chosen with it.
bool processorHasAvx2();

} // namespace kestro
