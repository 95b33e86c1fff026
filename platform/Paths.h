#pragma once

#include <string>

namespace kestro {

// Where the program keeps its own files.
class Paths {
public:
    virtual ~Paths() = default;

    // "$XDG_DATA_HOME/Kestro/native": drafts and the session record live here.
    virtual std::string appSupportDir() const = 0;
    // "$XDG_CONFIG_HOME/kestro": the defaults file lives here.
    virtual std::string configDir() const = 0;
    // A temporary folder private to this user.
    virtual std::string tempDir() const = 0;
    virtual std::string homeDir() const = 0;
};

// The XDG base directories of the current environment.
class XdgPaths final : public Paths {
public:
    std::string appSupportDir() const override;
    std::string configDir() const override;
    std::string tempDir() const override;
    std::string homeDir() const override;
};

} // namespace kestro
