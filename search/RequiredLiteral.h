#pragma once

#include "search/SearchQuery.h"

#include <string>
#include <string_view>

namespace kestro {

// Bytes that every match of the query contains, found with memchr or memmem
// before PCRE2 looks at a line; empty when no such bytes are known. Only the
// plain parts of a regular expression count — characters outside classes,
// groups without alternatives, no quantifier that allows zero — and anything
// unusual ("(?i)", "\Q", escapes of letters that are no class, …) gives up.
// A query that ignores case gets a literal only when it has no letters:
// ASCII letters match characters outside ASCII then (K, the Kelvin sign).
std::string requiredLiteral(const SearchQuery& query);

// What the bytes of a file in a legacy encoding (GB 18030, Big5, Shift_JIS,
// EUC-KR, Latin-1) must contain for its decoded text to match, so that a file
// without them is neither detected nor decoded. In those encodings a printable
// ASCII character is the single byte of its value and no longer sequence
// decodes to one, except '\' and '~' in the Shift_JIS tables; and ignoring case, the
// Kelvin sign and the long s match 'k' and 's'. So this is the longest run of
// the literal without those characters, compared without ASCII case when the
// query ignores case. Empty when there is none. Not for UTF-16 files.
struct RawLiteral {
    std::string bytes;
    bool ignoreCase = false;
};
RawLiteral legacyRequiredBytes(const SearchQuery& query);

// Whether bytes hold the literal (always, when it is empty).
bool holdsRawLiteral(std::string_view bytes, const RawLiteral& literal);

} // namespace kestro
