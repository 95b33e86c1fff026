#pragma once

// The Word export payload: the document as the editor page has parsed it into
// blocks and inline runs.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestro::docx {

struct Run {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool underline = false;
    bool code = false;
    std::string link;  // empty: not a link
    bool br = false;   // a line break; the other fields are then ignored
};

struct ListItem {
    std::vector<Run> runs;
    std::int64_t depth = 0;  // 0 = top level
    bool ordered = false;
};

struct TableCell {
    std::vector<Run> runs;
    bool header = false;
};

struct TableRow {
    std::vector<TableCell> cells;
};

struct Block {
    std::string type;  // "heading", "paragraph", "quote", "list", "code", "table", "hr", "image", ...
    std::int64_t level = 1;
    std::vector<Run> runs;
    bool ordered = false;  // read but unused: numbering comes from each item
    std::vector<ListItem> items;
    std::string text;
    std::vector<TableRow> rows;
    std::string src;
    std::string alt;
};

struct Payload {
    std::vector<Block> blocks;
};

// Decodes the payload object. Missing or null keys take their defaults; a block
// without a string "type", or any present key of the wrong JSON type, fails the
// whole payload, and error (if given) says which key and why.
std::optional<Payload> decodePayload(const nlohmann::json& object, std::string* error = nullptr);

} // namespace kestro::docx
