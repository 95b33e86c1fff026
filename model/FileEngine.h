#pragma once

#include "model/FileError.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace kestro {

// The text encodings documents are read and written in.
enum class TextEncoding { utf8, utf16le, utf16be, utf16, gb18030, big5, shiftJIS, eucKR, latin1, windows1252 };

// The result of reading a file: its text (UTF-8) and the encoding name it was read with.
struct LoadedFile {
    std::string text;
    std::string encoding;

    bool operator==(const LoadedFile&) const = default;
};

// What a file looked like when the program last read or wrote it: any other
// program's change alters at least one of these.
struct DiskStamp {
    uint64_t size = 0;
    int64_t mtimeSeconds = 0;
    int64_t mtimeNanoseconds = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const DiskStamp&) const = default;
};

// The only place document files are read, written, created, renamed and trashed.
// Every operation either returns its result or throws: FileError for the
// failures described to the user, PlatformError for errors passed on unchanged.
class FileEngine {
public:
    static constexpr uint64_t maxTextFileSize = 20971520;

    static LoadedFile read(const std::string& url);
    // The file's bytes, with read's size limit but no binary check or decoding.
    static std::string readBytes(const std::string& url);
    // Strict decoding with the named encoding (no byte-order mark handling):
    // none when the name is unknown or any byte sequence is not valid in it.
    static std::optional<std::string> decodeAs(std::string_view bytes, std::string_view encodingName);
    // The regular file's stamp now; none when there is no regular file at url.
    static std::optional<DiskStamp> stamp(const std::string& url);
    // The stamp of a regular file already stat()ed.
    static DiskStamp stampOf(const struct stat& st);
    // Detects the encoding of bytes already read; never fails.
    static LoadedFile decode(std::string_view bytes);
    static LoadedFile decode(std::string&& bytes);
    // Maps an encoding name (any letter case) to its encoding; unknown names give none.
    static std::optional<TextEncoding> encoding(std::string_view name);
    // The bytes of text in the named encoding; UTF-8 when the name is unknown or
    // some character cannot be represented. Never fails.
    static std::string encode(std::string_view text, std::string_view encodingName);
    // Whether every character of text has a form in the named encoding (unknown
    // names and the Unicode forms always do).
    static bool canEncode(std::string_view text, std::string_view encodingName);
    // Replaces the file through a temporary file beside it and one rename (see
    // replaceFileAtomically); a symbolic link is followed to the file it names.
    static void write(const std::string& url, std::string_view content, std::string_view encodingName);
    static std::string createFile(const std::string& folder, const std::string& name);
    static std::string createFolder(const std::string& folder, const std::string& name);
    static std::string rename(const std::string& item, const std::string& newName);
    static void trash(const std::string& item);

    // "." + file name + ".kst-" + pid + "-" + milliseconds + ".tmp" beside target.
    static std::string temporaryPath(const std::string& target, long pid, int64_t milliseconds);
    // Any NUL byte, unless the bytes start with a UTF-16 byte-order mark.
    static bool looksBinary(std::string_view bytes);

    // Called by read between the size check and reading the bytes; tests use it
    // to change the file at exactly that moment.
    static std::function<void(const std::string& path)>& afterSizeCheckHook();
};

} // namespace kestro
