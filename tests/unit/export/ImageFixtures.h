#pragma once

// Small valid pictures made on the fly, so tests can ask for any pixel size.

#include <cstdint>
#include <string>

namespace kestro::testing {

// A valid 1-bit greyscale PNG of the given size (deflate stored blocks).
std::string makePng(std::uint32_t width, std::uint32_t height);
// A valid two-colour GIF89a of the given size.
std::string makeGif(std::uint16_t width, std::uint16_t height);
// A real 120 x 80 baseline JPEG from the fixtures folder.
std::string fixtureJpeg();
std::string dataUrl(const std::string& mediaType, const std::string& bytes);

} // namespace kestro::testing
