#pragma once

// Packages chapters of XHTML from the editor page as an EPUB 2 book: OPF 2.0
// package, NCX table of contents, one XHTML file per chapter, a fixed style sheet.
// Chapter bodies are inserted as received; only the text the builder puts into
// XML itself is escaped.

#include "export/epub/EpubPayload.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::EpubBuilder {

struct Chapter {
    std::string id;
    std::string title;
    std::string body;
};

struct TocEntry {
    std::int64_t level = 1;
    std::string title;
    std::string src;
};

struct Options {
    std::string title;
    std::string language;
    std::string author;
    std::optional<std::string> identifier;  // none: "kestro-" + milliseconds since 1970
    std::vector<Chapter> chapters;
    std::vector<TocEntry> toc;
};

Options toOptions(const epub::Payload& payload);

// The bytes of the .epub file. Only fails (nothing, with error set) when the book
// would exceed what a ZIP archive can hold.
std::optional<std::string> build(const Options& options, std::string* error = nullptr);

std::string contentOPF(const Options& options, const std::string& identifier);
std::string tocNCX(const Options& options, const std::string& identifier);
std::string wrapChapter(const std::string& title, const std::string& body);
std::string escapeXML(std::string_view text);

} // namespace kestro::EpubBuilder
