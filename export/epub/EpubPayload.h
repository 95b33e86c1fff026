#pragma once

// The EPUB export payload: the document as the editor page has split it into
// XHTML chapters, with its table of contents.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestro::epub {

struct ChapterPayload {
    std::string id;     // file stem: the chapter is written as id + ".xhtml"
    std::string title;
    std::string body;   // XHTML content of the body element
};

struct TocPayload {
    std::int64_t level = 1;  // 1 = top
    std::string title;
    std::string src;         // relative to OEBPS, possibly with a fragment
};

struct Payload {
    std::string title;
    std::string language;
    std::string author;
    std::vector<ChapterPayload> chapters;
    std::vector<TocPayload> toc;
};

// Decodes the payload object. Every key is required: a missing key, a null or a
// value of the wrong JSON type fails the whole payload, and error (if given) says
// which key and why.
// A chapter whose id could leave the book's folder inside the archive
// ("../x", "a/b", ".hidden") fails it too.
std::optional<Payload> decodePayload(const nlohmann::json& object, std::string* error = nullptr);
bool isSafeChapterId(const std::string& id);

} // namespace kestro::epub
