#include "platform/AtomicFile.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace kestro {

namespace {

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now; false (errno set) when close reports an error.
    bool reset() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// A file name may take NAME_MAX bytes; the temporary one adds about 30 to
// its file's. The file's name is cut (at a character boundary) so the whole
// always fits: a long name, say 80 Chinese characters, must still be saved.
std::string temporaryName(const std::string& name, long pid, int64_t milliseconds) {
    const std::string tail = ".kst-" + std::to_string(pid) + "-" + std::to_string(milliseconds) + ".tmp";
    constexpr size_t nameMax = NAME_MAX;
    std::string_view kept = name;
    if (1 + kept.size() + tail.size() > nameMax) {
        size_t room = nameMax > 1 + tail.size() ? nameMax - 1 - tail.size() : 1;
        // Never split a UTF-8 sequence: back up over continuation bytes.
        while (room > 1 && (static_cast<unsigned char>(kept[room]) & 0xC0) == 0x80) --room;
        kept = kept.substr(0, room);
    }
    return "." + std::string(kept) + tail;
}

int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Two saves of one file by this process within a millisecond, or a leftover
// with the name we would use, get the next free number.
constexpr int temporaryNameAttempts = 100;

// The pid in name when it is one of our temporary names, otherwise 0.
long temporaryNamePid(std::string_view name) {
    constexpr std::string_view suffix = ".tmp", marker = ".kst-";
    auto allDigits = [](std::string_view s) {
        if (s.empty()) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return true;
    };
    if (name.size() < 2 || name.front() != '.' || !name.ends_with(suffix)) return 0;
    name.remove_suffix(suffix.size());
    const size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || !allDigits(name.substr(dash + 1))) return 0;
    name = name.substr(0, dash);
    const size_t at = name.rfind(marker);
    if (at == std::string_view::npos || at < 2) return 0;  // "." and a file name of one character at least
    const std::string_view pid = name.substr(at + marker.size());
    if (!allDigits(pid) || pid.front() == '0' || pid.size() > 10) return 0;
    const long value = std::stol(std::string(pid));
    return value <= INT_MAX ? value : 0;
}

// Folders cleaned lately: a folder saved into over and over is read once a minute.
bool dueForCleaning(const std::string& folder) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::chrono::steady_clock::time_point> lastCleaned;
    constexpr auto interval = std::chrono::minutes(1);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex);
    if (lastCleaned.size() > 1000) lastCleaned.clear();
    auto [it, fresh] = lastCleaned.try_emplace(folder, now);
    if (fresh) return true;
    if (now - it->second < interval) return false;
    it->second = now;
    return true;
}

// Gives the new file the old one's owner and permission bits, then writes and
// flushes bytes. 0 or the errno value of the failure.
int fill(int fd, const struct stat* old, std::string_view bytes) {
    if (old) {
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) { /* best effort: only root may give files away */ }
        ::fchmod(fd, old->st_mode & 07777);
    }
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // A flush that fails means the bytes may never reach the disk: renaming
    // them over the old file could lose both versions.
    if (::fsync(fd) != 0) return errno;
    return 0;
}

// Gives the unnamed file open at fd the name temporary in the folder.
int linkUnnamed(int fd, int folderFd, const std::string& temporary) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folderFd, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int code = errno;
    if (code == EEXIST) return code;
    // Without /proc: linking by descriptor, which needs a capability on older kernels.
    if (::linkat(fd, "", folderFd, temporary.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno == EEXIST ? EEXIST : code;
}

std::optional<ReplaceFailure> failure(ReplaceFailure::Step step, int code) { return ReplaceFailure{step, code}; }

// Renames temporary over name and flushes the folder; the temporary goes on failure.
std::optional<ReplaceFailure> putInPlace(int folderFd, const std::string& temporary, const std::string& name) {
    if (::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
        const int code = errno;
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return failure(ReplaceFailure::Step::rename, code);
    }
    // The folder is held for path lookups only (it may be unreadable): open it to flush.
    const int syncFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (syncFd >= 0) {
        ::fsync(syncFd);
        ::close(syncFd);
    }
    return std::nullopt;
}

// The content goes into an unnamed file that gets its name only just before the
// rename. Nothing when the file system cannot do that, and the caller falls back.
std::optional<std::optional<ReplaceFailure>> replaceThroughUnnamedFile(int folderFd, const std::string& folder,
                                                                       const std::string& name,
                                                                       std::string_view bytes, mode_t mode,
                                                                       const struct stat* old) {
    Descriptor fd(::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd.get() < 0) return std::nullopt;  // EOPNOTSUPP, EISDIR on kernels without it, …: the named way decides
    if (int code = fill(fd.get(), old, bytes)) return failure(ReplaceFailure::Step::temporary, code);
    if (auto& hook = atomicWriteTestHooks().afterContentFlushed) hook(folder);

    const long pid = ::getpid();
    const int64_t milliseconds = nowMilliseconds();
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        const std::string temporary = temporaryName(name, pid, milliseconds + attempt);
        const int code = linkUnnamed(fd.get(), folderFd, temporary);
        if (code == EEXIST) continue;
        if (code != 0) return std::nullopt;  // cannot be linked here: write it the named way
        if (!fd.reset()) {
            const int closeCode = errno;
            ::unlinkat(folderFd, temporary.c_str(), 0);
            return failure(ReplaceFailure::Step::temporary, closeCode);
        }
        return putInPlace(folderFd, temporary, name);
    }
    return failure(ReplaceFailure::Step::temporary, EEXIST);
}

std::optional<ReplaceFailure> replaceThroughNamedFile(int folderFd, const std::string& name, std::string_view bytes,
                                                      mode_t mode, const struct stat* old, const std::string& folder) {
    const long pid = ::getpid();
    const int64_t milliseconds = nowMilliseconds();
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        const std::string temporary = temporaryName(name, pid, milliseconds + attempt);
        Descriptor fd(::openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return failure(ReplaceFailure::Step::temporary, errno);
        }
        int code = fill(fd.get(), old, bytes);
        if (code == 0 && !fd.reset()) code = errno;
        if (code != 0) {
            ::unlinkat(folderFd, temporary.c_str(), 0);
            return failure(ReplaceFailure::Step::temporary, code);
        }
        if (auto& hook = atomicWriteTestHooks().afterContentFlushed) hook(folder);
        return putInPlace(folderFd, temporary, name);
    }
    return failure(ReplaceFailure::Step::temporary, EEXIST);
}

} // namespace

AtomicWriteTestHooks& atomicWriteTestHooks() {
    static AtomicWriteTestHooks hooks;
    return hooks;
}

std::string temporaryFilePath(const std::string& path, long pid, int64_t milliseconds) {
    const std::string folder = parentOf(path);
    return (folder == "/" ? "/" : folder + "/") + temporaryName(baseOf(path), pid, milliseconds);
}

int removeStaleTemporaries(int folderFd) {
    std::vector<std::string> stale;
    {
        const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listFd < 0) return 0;
        DIR* dir = ::fdopendir(listFd);
        if (!dir) {
            ::close(listFd);
            return 0;
        }
        int seen = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (++seen > maxEntriesCleaned + 2) {  // "." and ".." are not counted
                stale.clear();
                break;
            }
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
            const long pid = temporaryNamePid(entry->d_name);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    int removed = 0;
    const uid_t self = ::geteuid();
    for (const std::string& name : stale) {
        struct stat st {};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != self) continue;
        if (::unlinkat(folderFd, name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

std::optional<ReplaceFailure> replaceFileAtomically(const std::string& path, std::string_view bytes,
                                                    mode_t newFileMode) {
    const std::string folder = parentOf(path);
    const std::string name = baseOf(path);
    Descriptor folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0) return failure(ReplaceFailure::Step::temporary, errno);
    if (dueForCleaning(folder)) removeStaleTemporaries(folderFd.get());

    struct stat oldInfo {};
    const struct stat* old = ::fstatat(folderFd.get(), name.c_str(), &oldInfo, 0) == 0 ? &oldInfo : nullptr;
    if (!atomicWriteTestHooks().namedTemporaryOnly) {
        if (auto result = replaceThroughUnnamedFile(folderFd.get(), folder, name, bytes, newFileMode, old))
            return *result;
    }
    return replaceThroughNamedFile(folderFd.get(), name, bytes, newFileMode, old, folder);
}

bool makeDirectories(const std::string& path, std::string* error) {
    if (path.empty()) return true;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return fail(error, path);
    }
    std::string parent = parentOf(path);
    if (parent != path && !makeDirectories(parent, error)) return false;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(error, path);
    return true;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
    if (auto failed = replaceFileAtomically(path, bytes, 0600)) {
        errno = failed->code;
        return fail(error, path);
    }
    return true;
}

} // namespace kestro
