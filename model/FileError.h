#pragma once

#include <stdexcept>
#include <string>

namespace kestro {

// A failure of the file engine, with the description shown to the user as is.
class FileError : public std::exception {
public:
    enum class Kind { tooLarge, binary, io, invalidPath };

    static FileError tooLarge(std::string megabytes);
    static FileError binary(std::string fileName);
    static FileError io(std::string message);
    static FileError invalidPath();

    Kind kind() const { return kind_; }
    // megabytes for tooLarge, the file name for binary, the message for io.
    const std::string& payload() const { return payload_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    FileError(Kind kind, std::string payload, std::string description);
    Kind kind_;
    std::string payload_;
    std::string description_;
};

// An error of the operating system passed on unchanged by the file engine
// (creating, moving and trashing items); what() is the system's description.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const std::string& description) : std::runtime_error(description) {}
    // The description of errno value code.
    static PlatformError fromErrno(int code);
};

} // namespace kestro
