/*
 * Turns the parsed JSON of a Word export request into the typed payload. The decoders nest as the
 * data does: blocks hold items, rows and runs, rows hold cells, and items and cells hold runs
 * again. Each level extends the path it was given, so an error can name the exact spot. The first
 * failure returns false up through every caller, and decodePayload then gives back nothing instead
 * of a partly filled payload.
 */
#include "export/docx/DocxPayload.h"

#include "platform/JsonFields.h"

#include <nlohmann/json.hpp>

namespace kestro::docx {

using namespace kestro::JsonFields;
using nlohmann::json;

namespace {

// Each optional* helper leaves out untouched when the key is missing or null.
bool optionalString(const json& object, const char* key, const std::string& path, std::string& out, std::string* error) {
    const json* value = find(object, key);
    // Absence counts as success, so the struct's own default stands: a block without "level" keeps
    // 1.
    if (!value) return true;
    return readString(*value, child(path, key), out, error);
}

bool optionalBool(const json& object, const char* key, const std::string& path, bool& out, std::string* error) {
    const json* value = find(object, key);
    if (!value) return true;
    return readBool(*value, child(path, key), out, error);
}

bool optionalInteger(const json& object, const char* key, const std::string& path, std::int64_t& out, std::string* error) {
    const json* value = find(object, key);
    if (!value) return true;
    return readInteger(*value, child(path, key), out, error);
}

// Walks an optional array of objects, decoding each element with decodeOne.
template <typename T, typename F>
bool optionalArray(const json& object, const char* key, const std::string& path, std::vector<T>& out, std::string* error, F decodeOne) {
    const json* value = find(object, key);
    // A missing array leaves out empty, which is valid: a row without "cells" simply has none.
    if (!value) return true;
    std::string arrayPath = child(path, key);
    if (!requireArray(*value, arrayPath, error)) return false;
    out.reserve(value->size());
    std::size_t index = 0;
    for (const json& item : *value) {
        std::string itemPath = element(arrayPath, index++);
        if (!requireObject(item, itemPath, error)) return false;
        // A fresh object per element, so keys missing from one element take defaults instead of
        // the previous element's values.
        T decoded;
        if (!decodeOne(item, itemPath, decoded, error)) return false;
        out.push_back(std::move(decoded));
    }
    return true;
}

bool decodeRun(const json& o, const std::string& path, Run& run, std::string* error) {
    // The && chain stops at the first bad key, so error describes that one only. The other fields
    // are type-checked even when "br" is true.
    return optionalString(o, "text", path, run.text, error) && optionalBool(o, "bold", path, run.bold, error) &&
           optionalBool(o, "italic", path, run.italic, error) && optionalBool(o, "strike", path, run.strike, error) &&
           optionalBool(o, "underline", path, run.underline, error) && optionalBool(o, "code", path, run.code, error) &&
           optionalString(o, "link", path, run.link, error) && optionalBool(o, "br", path, run.br, error);
}

bool decodeRuns(const json& o, const std::string& path, std::vector<Run>& runs, std::string* error) {
    return optionalArray(o, "runs", path, runs, error, decodeRun);
}

bool decodeItem(const json& o, const std::string& path, ListItem& item, std::string* error) {
    return decodeRuns(o, path, item.runs, error) && optionalInteger(o, "depth", path, item.depth, error) &&
           optionalBool(o, "ordered", path, item.ordered, error);
}

bool decodeCell(const json& o, const std::string& path, TableCell& cell, std::string* error) {
    return decodeRuns(o, path, cell.runs, error) && optionalBool(o, "header", path, cell.header, error);
}

bool decodeRow(const json& o, const std::string& path, TableRow& row, std::string* error) {
    return optionalArray(o, "cells", path, row.cells, error, decodeCell);
}

bool decodeBlock(const json& o, const std::string& path, Block& block, std::string* error) {
    // The one required key. A null "type" ends up here as missing, while a number gets past this
    // test and fails in readString.
    const json* type = find(o, "type");
    if (!type) {
        fail(error, missing(child(path, "type")));
        return false;
    }
    // The value of type is not compared with any list, and every field is read whatever it says: a
    // paragraph with a malformed "rows" still fails.
    return readString(*type, child(path, "type"), block.type, error) &&
           optionalInteger(o, "level", path, block.level, error) && decodeRuns(o, path, block.runs, error) &&
           optionalBool(o, "ordered", path, block.ordered, error) &&
           optionalArray(o, "items", path, block.items, error, decodeItem) &&
           optionalString(o, "text", path, block.text, error) &&
           optionalArray(o, "rows", path, block.rows, error, decodeRow) &&
           optionalString(o, "src", path, block.src, error) && optionalString(o, "alt", path, block.alt, error);
}

} // namespace

std::optional<Payload> decodePayload(const json& object, std::string* error) {
    if (!requireObject(object, "", error)) return std::nullopt;
    Payload payload;
    // An object without "blocks" decodes to an empty payload, not to a failure.
    if (!optionalArray(object, "blocks", "", payload.blocks, error, decodeBlock)) return std::nullopt;
    return payload;
}

} // namespace kestro::docx
