/*
 * Keeps a JSON object in memory, read from its file once by the constructor; get answers from that
 * copy alone. set and remove change the copy first and then have persist write the whole object,
 * so a change whose write failed goes out with the next write that succeeds.
 */
#include "platform/DefaultsStore.h"

#include "platform/AtomicFile.h"
#include "platform/Log.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <unistd.h>
#include <sstream>

namespace kestro {

// Starts as an empty object, not null, because erase by key throws on a null value.
struct JsonFileDefaultsStore::Data {
    nlohmann::json object = nlohmann::json::object();
};

JsonFileDefaultsStore::JsonFileDefaultsStore(std::string filePath)
    : path_(std::move(filePath)), data_(std::make_unique<Data>()) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        // No file yet is the ordinary first start; anything else deserves a line.
        if (::access(path_.c_str(), F_OK) == 0) Log::info("[defaults] 无法读取设置文件，按空设置读取: %@", path_);
        return;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    // With exceptions off, bad text gives a discarded value, which is not an object; valid JSON
    // such as [1] lands in the same branch.
    auto parsed = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (parsed.is_object()) {
        data_->object = std::move(parsed);
    } else {
        Log::info("[defaults] 设置文件已损坏，按空设置读取: %@", path_);
    }
}

JsonFileDefaultsStore::~JsonFileDefaultsStore() = default;

std::optional<nlohmann::json> JsonFileDefaultsStore::get(const std::string& key) const {
    auto it = data_->object.find(key);
    if (it == data_->object.end()) return std::nullopt;
    return *it;
}

bool JsonFileDefaultsStore::set(const std::string& key, const nlohmann::json& value) {
    data_->object[key] = value;
    return persist();
}

bool JsonFileDefaultsStore::remove(const std::string& key) {
    // An absent key changes nothing, so the file is not written.
    if (data_->object.erase(key) == 0) return true;
    return persist();
}

bool JsonFileDefaultsStore::persist() {
    std::string error;
    auto slash = path_.find_last_of('/');
    // "settings.json" has no folder part and "/settings.json" lies in the root, so neither needs a
    // folder made.
    if (slash != std::string::npos && slash > 0 && !makeDirectories(path_.substr(0, slash), &error)) {
        Log::info("[defaults] 无法创建设置目录: %@", error);
        return false;
    }
    // The replace handler turns invalid UTF-8 into U+FFFD where dump would otherwise throw.
    std::string text = data_->object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    if (!writeFileAtomically(path_, text, &error)) {
        Log::info("[defaults] 无法写入设置: %@", error);
        return false;
    }
    return true;
}

} // namespace kestro
