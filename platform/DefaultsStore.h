#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>

namespace kestro {

// A per-user key-value store of JSON values.
class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;

    virtual std::optional<nlohmann::json> get(const std::string& key) const = 0;
    // Returns false when the value could not be persisted (it is still kept in memory).
    virtual bool set(const std::string& key, const nlohmann::json& value) = 0;
    virtual bool remove(const std::string& key) = 0;
};

// A JSON object file written atomically. A missing or damaged file reads as empty;
// failures to write are logged and reported, never thrown.
class JsonFileDefaultsStore final : public DefaultsStore {
public:
    explicit JsonFileDefaultsStore(std::string filePath);
    ~JsonFileDefaultsStore() override;

    std::optional<nlohmann::json> get(const std::string& key) const override;
    bool set(const std::string& key, const nlohmann::json& value) override;
    bool remove(const std::string& key) override;

    const std::string& filePath() const { return path_; }

private:
    bool persist();

    std::string path_;
    struct Data;
    std::unique_ptr<Data> data_;
};

} // namespace kestro
