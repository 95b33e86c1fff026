#pragma once

#include <map>
#include <string>

namespace kestro::StartupStyle {

// The style sheet that gives a page its theme colours before its own scripts
// run: the custom properties on the root (outranking the page's defaults, but
// not the inline ones the page sets when it themes itself), the colour scheme
// of scrollbars and form controls, and the root's background. Names and values
// that could end the rule or open another are left out.
std::string css(const std::string& backgroundHex, const std::map<std::string, std::string>& cssVars, bool dark);

} // namespace kestro::StartupStyle
