/*
 * Saves the session as a small JSON object and reads it back. Writing encodes first and then
 * replaces the file atomically; reading goes through a size-limited read and a decoder that
 * accepts the whole record or nothing. The order helper works on plain path lists and touches no
 * file.
 */
#include "model/SessionStore.h"

#include "model/FilePath.h"
#include "model/StoreFile.h"
#include "model/Utf8.h"
#include "platform/AtomicFile.h"
#include "platform/JsonFields.h"
#include "platform/Paths.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

namespace kestro {

std::string SessionStore::sessionFileURL() {
    const std::string folder = platform().paths->appSupportDir();
    makeDirectories(folder);
    return FilePath::join(folder, "session.json");
}

std::string SessionStore::encodeSession(const Session& session) {
    // JSON text is UTF-8; a path that is not (a legacy file name) cannot be
    // recorded, so it is left out instead of losing the whole record.
    nlohmann::json files = nlohmann::json::array();
    for (const auto& path : session.openFiles)
        if (Utf8::isValid(path)) files.push_back(path);
    nlohmann::json object = {{"openFiles", std::move(files)}};
    // An active file or workspace left out here reads back as absent, which the decoder accepts.
    if (session.activeFile && Utf8::isValid(*session.activeFile)) object["activeFile"] = *session.activeFile;
    if (session.workspace && Utf8::isValid(*session.workspace)) object["workspace"] = *session.workspace;
    return object.dump();
}

std::optional<Session> SessionStore::decodeSession(std::string_view json) {
    // With exceptions turned off, malformed text yields a discarded value, which the next line
    // tests for.
    nlohmann::json object = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    const nlohmann::json* files = JsonFields::array(object, "openFiles");
    if (!files) return std::nullopt;
    Session session;
    for (const auto& file : *files) {
        // One entry of the wrong type refuses the whole record, not just that entry.
        if (!file.is_string()) return std::nullopt;
        session.openFiles.push_back(file.get<std::string>());
    }
    // Returns false only for a value that is present but not a string; a missing key is fine and
    // leaves the field empty.
    auto optionalString = [&](const char* key, std::optional<std::string>& into) {
        const nlohmann::json* value = JsonFields::find(object, key);
        if (!value) return true;
        if (!value->is_string()) return false;
        into = value->get<std::string>();
        return true;
    };
    if (!optionalString("activeFile", session.activeFile) || !optionalString("workspace", session.workspace))
        return std::nullopt;
    return session;
}

void SessionStore::persist(const Session& session) {
    std::string bytes;
    try {
        bytes = encodeSession(session);
    } catch (const std::exception&) {
        // Giving up before the write keeps the previous record on disk.
        return;
    }
    writeFileAtomically(sessionFileURL(), bytes);
}

std::optional<Session> SessionStore::load() {
    auto bytes = readStoreFile(sessionFileURL(), maxSessionFileSize);
    if (!bytes) return std::nullopt;
    return decodeSession(*bytes);
}

// Paths are compared exactly as written. With a, b, a, c and active a the result is b, c, a.
std::vector<std::string> SessionStore::orderForRestore(const std::vector<std::string>& paths,
                                                       const std::optional<std::string>& active) {
    if (!active) return paths;
    bool present = false;
    std::vector<std::string> out;
    for (const auto& path : paths) {
        if (path == *active) {
            present = true;
        } else {
            out.push_back(path);
        }
    }
    // An active path that is not in the list is not added; the list comes back unchanged.
    if (!present) return paths;
    out.push_back(*active);
    return out;
}

} // namespace kestro
