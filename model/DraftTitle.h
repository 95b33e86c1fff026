#pragma once

#include <string>
#include <string_view>

namespace kestro {

// The title of a draft: its first line with text, without leading Markdown
// markers and emphasis characters; "未命名" when no line has text.
std::string draftTitle(std::string_view text);

} // namespace kestro
