#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// Which files were open, which was active and which workspace folder was open.
struct Session {
    std::vector<std::string> openFiles;
    std::optional<std::string> activeFile;
    std::optional<std::string> workspace;

    bool operator==(const Session&) const = default;
};

// The session record "<app support>/session.json". Every failure is silent.
class SessionStore {
public:
    static constexpr uint64_t maxSessionFileSize = 16ull * 1024 * 1024;

    // The record's location; creates its folder (with parents) on each call.
    static std::string sessionFileURL();
    static void persist(const Session& session);
    // The stored record, or none when it is missing or unreadable.
    static std::optional<Session> load();
    // paths with every copy of active moved to the end, once (active opens last).
    static std::vector<std::string> orderForRestore(const std::vector<std::string>& paths,
                                                    const std::optional<std::string>& active);

    static std::string encodeSession(const Session& session);
    static std::optional<Session> decodeSession(std::string_view json);
};

} // namespace kestro
