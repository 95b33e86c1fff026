/*
 * Builds the file engine's errors, pairing a kind and its raw payload with a finished Chinese
 * message for the user, and turns errno values into system descriptions.
 */
#include "model/FileError.h"

#include <cstring>

namespace kestro {

FileError::FileError(Kind kind, std::string payload, std::string description)
    : kind_(kind), payload_(std::move(payload)), description_(std::move(description)) {}

FileError FileError::tooLarge(std::string megabytes) {
    std::string description = "文件过大（" + megabytes + " MB，上限 20 MB），请拆分后打开";
    return FileError(Kind::tooLarge, std::move(megabytes), std::move(description));
}

FileError FileError::binary(std::string fileName) {
    std::string description = fileName + "疑似二进制（含不可显示的 NUL 字节），无法以文本打开";
    return FileError(Kind::binary, std::move(fileName), std::move(description));
}

FileError FileError::io(std::string message) {
    // Copied before message is moved into the payload, since both hold the same text.
    std::string description = message;
    return FileError(Kind::io, std::move(message), std::move(description));
}

FileError FileError::invalidPath() { return FileError(Kind::invalidPath, "", "无效的文件路径"); }

// strerror may reuse its buffer, so the exception keeps its own copy.
PlatformError PlatformError::fromErrno(int code) { return PlatformError(std::strerror(code)); }

} // namespace kestro
