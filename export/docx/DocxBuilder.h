#pragma once

// Builds a Word (.docx) package from the block payload the editor page sends:
// fixed WordprocessingML templates plus a small renderer from blocks and runs to
// paragraphs, tables and inline pictures, stored in a ZIP archive.

#include "export/docx/DocxPayload.h"
#include "export/zip/ZIPWriter.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::DocxBuilder {

using docx::Block;
using docx::Payload;
using docx::Run;

// The bytes of the .docx file. Only fails (nothing, with error set) when the
// package would exceed what a ZIP archive can hold.
std::optional<std::string> build(const Payload& payload, const std::string& title, std::string* error = nullptr);
// As above with the time written into the document properties.
std::optional<std::string> build(const Payload& payload, const std::string& title,
                                 std::chrono::system_clock::time_point now, std::string* error = nullptr);

// rels: one Relationship element per hyperlink or image, in order of appearance.
// media: the embedded picture files. mediaSeq: pictures embedded so far.
std::string renderBlock(const Block& block, std::vector<std::string>& rels, std::vector<ZIPEntry>& media,
                        int& mediaSeq);
std::string renderRuns(const std::vector<Run>& runs, std::vector<std::string>& rels);
// Links that may travel in a Word file: http, https, mailto and "#anchors".
// Any other target (javascript:, file:, ms-msdt:, a relative path) is left as
// plain text, since Word and its helpers act on schemes we cannot vouch for.
bool isSafeLinkTarget(std::string_view link);
std::string paragraph(const std::vector<Run>& runs, const std::optional<std::string>& style,
                      const std::string& extraPPr, std::vector<std::string>& rels);
std::string escapeXML(std::string_view text);
// "yyyy-MM-ddTHH:mm:ssZ" in UTC.
std::string iso8601(std::chrono::system_clock::time_point date);

// Pictures.
struct DecodedImage {
    std::string data;
    std::string ext;  // "png", "jpg" or "gif"
};
struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

std::string renderImage(const Block& block, std::vector<std::string>& rels, std::vector<ZIPEntry>& media,
                        int& mediaSeq);
// A Base64 data URL of a PNG, JPEG or GIF picture, or nothing.
std::optional<DecodedImage> decodeDataURI(std::string_view src);
// Pixel dimensions from the picture's header, or nothing when they cannot be read
// or one of them is zero.
std::optional<ImageSize> imageSize(std::string_view data, std::string_view ext);
std::string mime(std::string_view ext);

} // namespace kestro::DocxBuilder
