#pragma once

#include <string>
#include <string_view>

namespace kestro {

// The one escaping function of the exporters. & < > " ' become &amp; &lt; &gt;
// &quot; &apos;. Characters XML 1.0 does not allow (U+0000-U+0008, U+000B, U+000C,
// U+000E-U+001F, U+FFFE, U+FFFF, surrogates) are dropped, so one stray control
// character pasted from a terminal cannot make a whole document unreadable; tab,
// line feed and carriage return stay. Bytes that are not UTF-8 become U+FFFD.
std::string escapeXML(std::string_view text);
void appendEscapedXML(std::string& out, std::string_view text);

} // namespace kestro
