#pragma once

#include <optional>
#include <string>

namespace kestro {

// The web engine's PDFs say which characters their glyphs stand for through
// ToUnicode maps built from the font's own character map. CJK fonts draw a
// Kangxi radical and its ideograph (⼀ U+2F00 and 一 U+4E00) with one glyph,
// and the map then names the radical: copied or searched text comes out with
// the wrong characters. These functions map radicals back to the ideographs.

// The CMap with every radical target replaced by its ideograph (as single
// character mappings), or none when nothing needs to change.
std::optional<std::string> mapRadicalsInCMap(const std::string& cmap);

// Rewrites the ToUnicode maps of the PDF file at path as an incremental update
// appended to it; false when nothing was changed (or the file is not laid out
// so that it can be).
bool mapRadicalsInPdfText(const std::string& path);

} // namespace kestro
