#pragma once

#include "platform/WebView.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kestro {

// Encoders and readers that check exported files (gdk-pixbuf, poppler).
std::optional<std::string> encodePNG(const RGBAImage& image);
// The alpha channel is dropped; quality 0…100.
std::optional<std::string> encodeJPEG(const RGBAImage& image, int quality);
// Pixel size of encoded image bytes, or none when they do not decode.
std::optional<std::pair<int, int>> decodedImageSize(const std::string& bytes);
// Pages of the PDF file, or none when poppler cannot open it.
std::optional<int> pdfPageCount(const std::string& path);

// A WebKit view that is never shown: laid out at width × height in a window of
// its own that is not presented, scripts of loaded documents off.
std::shared_ptr<WebView> makeOffscreenWebView(int width, int height);

} // namespace kestro
