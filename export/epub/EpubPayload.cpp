/*
 * Turns the editor's JSON payload into typed structs, or fails as a whole with one error.
 * decodePayload reads the top-level strings, then hands both arrays to requiredArray, which runs
 * decodeChapter or decodeToc on the items. The helpers return false on failure and pass a path
 * along, so that the error can name the nested key. Results gather in a local Payload that is
 * returned only after the last check has passed.
 */
#include "export/epub/EpubPayload.h"

#include "platform/JsonFields.h"

#include <nlohmann/json.hpp>

namespace kestro::epub {

using namespace kestro::JsonFields;
using nlohmann::json;

namespace {

const json* required(const json& object, const char* key, const std::string& path, std::string* error) {
    const json* value = find(object, key);
    if (!value) {
        fail(error, missing(child(path, key)));
        return nullptr;
    }
    return value;
}

bool requiredString(const json& object, const char* key, const std::string& path, std::string& out, std::string* error) {
    const json* value = required(object, key, path, error);
    return value && readString(*value, child(path, key), out, error);
}

// Reads arrays of the top-level object, hence the empty path. decodeOne gets an item already known
// to be an object, and one bad item fails the whole array.
template <typename T, typename F>
bool requiredArray(const json& object, const char* key, std::vector<T>& out, std::string* error, F decodeOne) {
    const json* value = required(object, key, "", error);
    if (!value || !requireArray(*value, key, error)) return false;
    out.reserve(value->size());
    std::size_t index = 0;
    for (const json& item : *value) {
        std::string itemPath = element(key, index++);
        if (!requireObject(item, itemPath, error)) return false;
        T decoded;
        if (!decodeOne(item, itemPath, decoded, error)) return false;
        out.push_back(std::move(decoded));
    }
    return true;
}

bool decodeChapter(const json& o, const std::string& path, ChapterPayload& chapter, std::string* error) {
    if (!requiredString(o, "id", path, chapter.id, error)) return false;
    // Checked before title and body are read, because the id later becomes a file name.
    if (!isSafeChapterId(chapter.id)) {
        fail(error, "\"" + child(path, "id") + "\" 不是可用的章节名");
        return false;
    }
    return requiredString(o, "title", path, chapter.title, error) && requiredString(o, "body", path, chapter.body, error);
}

bool decodeToc(const json& o, const std::string& path, TocPayload& entry, std::string* error) {
    const json* level = required(o, "level", path, error);
    return level && readInteger(*level, child(path, "level"), entry.level, error) &&
           requiredString(o, "title", path, entry.title, error) && requiredString(o, "src", path, entry.src, error);
}

} // namespace

bool isSafeChapterId(const std::string& id) {
    // The id names a file inside the book's content folder: one plain name,
    // never a path, a hidden name or a control character.
    if (id.empty() || id.size() > 200 || id.front() == '.') return false;
    // unsigned char matters: where char is signed, UTF-8 bytes from 0x80 up would be negative,
    // count as below 0x20 and reject a Chinese id.
    for (unsigned char c : id) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

std::optional<Payload> decodePayload(const json& object, std::string* error) {
    if (!requireObject(object, "", error)) return std::nullopt;
    Payload payload;
    // The chain stops at the first failure, so no later check can replace its error.
    if (!requiredString(object, "title", "", payload.title, error) ||
        !requiredString(object, "language", "", payload.language, error) ||
        !requiredString(object, "author", "", payload.author, error) ||
        !requiredArray(object, "chapters", payload.chapters, error, decodeChapter) ||
        !requiredArray(object, "toc", payload.toc, error, decodeToc))
        return std::nullopt;
    return payload;
}

} // namespace kestro::epub
