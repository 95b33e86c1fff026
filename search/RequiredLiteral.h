#pragma once

#include "search/SearchQuery.h"

#include <string>

namespace kestro {

// Bytes that every match of the query contains, found with memchr or memmem
// before PCRE2 looks at a line; empty when no such bytes are known. Only the
// plain parts of a regular expression count — characters outside classes,
// groups without alternatives, no quantifier that allows zero — and anything
// unusual ("(?i)", "\Q", escapes of letters that are no class, …) gives up.
// A query that ignores case gets a literal only when it has no letters:
// ASCII letters match characters outside ASCII then (K, the Kelvin sign).
std::string requiredLiteral(const SearchQuery& query);

} // namespace kestro
