#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kestro {

// Why replaceFileAtomically failed: the step and the errno value.
struct ReplaceFailure {
    enum class Step {
        temporary,  // the new content could not be written and flushed
        rename,     // the flushed content could not be put in place of the file
    };
    Step step;
    int code;
};

// Replaces the file at path (not following a symbolic link at path itself) with
// bytes, so that a reader, or the disk after a crash, sees the old or the new
// content and nothing in between:
//  - the content goes into an unnamed file in path's folder (O_TMPFILE), or,
//    where the file system has none, into a named temporary file there;
//  - the new file gets the old file's owner (where allowed) and permission bits
//    before any content is written; a new file is created with newFileMode
//    (less the umask);
//  - it is flushed, linked in under temporaryFilePath's name, renamed over
//    path at once, and the folder is flushed.
// An unnamed file leaves nothing behind when the process dies while writing; a
// named one is removed on the next save into the folder (see
// removeStaleTemporaries). On failure the old file is untouched and no
// temporary file is left.
std::optional<ReplaceFailure> replaceFileAtomically(const std::string& path, std::string_view bytes,
                                                    mode_t newFileMode);

// Writes bytes with replaceFileAtomically (new files private to the user).
// Returns false with error (if given) saying why.
bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// "." + file name + ".kst-" + pid + "-" + milliseconds + ".tmp" beside path.
std::string temporaryFilePath(const std::string& path, long pid, int64_t milliseconds);

// Removes the temporary files in the folder open at folderFd that a process of
// ours left when it died mid-save: names of temporaryFilePath's form whose pid
// is no live process, regular files owned by this user. Nothing else is
// touched, symbolic links are not followed, and folders of more than
// maxEntriesCleaned entries are left alone. Returns how many were removed.
int removeStaleTemporaries(int folderFd);
inline constexpr int maxEntriesCleaned = 10000;

// Creates the folder and its parents (mode 0700 for the ones it creates).
bool makeDirectories(const std::string& path, std::string* error = nullptr);

// For tests: how replaceFileAtomically behaves.
struct AtomicWriteTestHooks {
    // Takes the named temporary path, as where O_TMPFILE is not supported.
    bool namedTemporaryOnly = false;
    // Called with the folder once the content is written and flushed, before it
    // gets a name in the folder.
    std::function<void(const std::string& folder)> afterContentFlushed;
};
AtomicWriteTestHooks& atomicWriteTestHooks();

} // namespace kestro
