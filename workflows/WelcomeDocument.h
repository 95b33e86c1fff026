#pragma once

#include <string>

namespace kestro {

// The short Chinese tour a newcomer sees on the first start.
const std::string& welcomeDocumentText();

} // namespace kestro
