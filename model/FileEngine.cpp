// Files on disk: reading with limits, atomic writes, and the items the
// workspace creates, renames and trashes. Bytes and text: FileEngineText.cpp.
#include "model/FileEngine.h"

#include "model/FilePath.h"
#include "platform/AtomicFile.h"
#include "platform/Desktop.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {

namespace {

std::string errnoText(int code) { return std::strerror(code); }

// Owns an open descriptor and closes it at scope exit, so the throws in readBytes do not leak it.
// Copying is deleted because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string megabytes(uint64_t size) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(size) / 1024.0 / 1024.0);
    return buffer;
}

// The name typed for a new or renamed item: exactly one path component, so
// nothing is ever made outside the folder it is meant for.
std::string typedName(const std::string& typed) {
    if (typed.empty() || typed == "." || typed == ".." || typed.find('/') != std::string::npos ||
        typed.find('\0') != std::string::npos) {
        throw FileError::invalidPath();
    }
    return typed;
}

// lstat does not follow links, so a dangling symbolic link still counts as a taken name.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

// The function-local static gives the program a single hook, returned by reference so that it can
// be set from outside. readBytes runs it between its size check and the open, the moment at which
// a file may change.
std::function<void(const std::string&)>& FileEngine::afterSizeCheckHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// UTF-16 stores ASCII characters with a zero byte each, so its byte order marks, FF FE and FE FF,
// are tested before the search for zeros. Without a mark, one zero byte anywhere makes the data
// binary.
bool FileEngine::looksBinary(std::string_view bytes) {
    if (bytes.size() >= 2) {
        auto b0 = static_cast<unsigned char>(bytes[0]);
        auto b1 = static_cast<unsigned char>(bytes[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) return false;
    }
    return std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
}

std::string FileEngine::readBytes(const std::string& url) {
    if (url.empty() || url.find('\0') != std::string::npos) throw FileError::invalidPath();
    struct stat st {};
    if (::stat(url.c_str(), &st) != 0) throw FileError::io(errnoText(errno));
    // An early refusal that spares opening the file. The size can still change afterwards, so the
    // opened file is checked again and the read itself is bounded.
    if (static_cast<uint64_t>(st.st_size) > maxTextFileSize) throw FileError::tooLarge(megabytes(static_cast<uint64_t>(st.st_size)));
    if (auto& hook = afterSizeCheckHook()) hook(url);

    // Non-blocking so that a pipe given as a file cannot hang the caller.
    FileDescriptor fd(::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) throw FileError::io(errnoText(errno));
    struct stat opened {};
    // fstat describes the file actually opened, even when the path was given to another file after
    // the stat above.
    if (::fstat(fd.get(), &opened) == 0 && static_cast<uint64_t>(opened.st_size) > maxTextFileSize)
        throw FileError::tooLarge(megabytes(static_cast<uint64_t>(opened.st_size)));

    // Read at most one byte past the limit: a file that grew meanwhile, or a
    // device without a size, is refused instead of filling memory.
    std::string bytes;
    // Only a regular file's size predicts how much can be read. Other kinds start with a one-byte
    // buffer and grow in the loop.
    size_t expected = S_ISREG(opened.st_mode) ? static_cast<size_t>(opened.st_size) : 0;
    // The extra byte leaves room for the read that reports the end: a 100-byte file gets 101
    // bytes, is filled to 100, and the next read returns 0 without the buffer growing.
    bytes.resize(std::min<size_t>(expected, maxTextFileSize) + 1);
    size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // A full buffer of this size already holds a byte more than the limit, so reading
            // stops and the check after the loop throws.
            if (bytes.size() > maxTextFileSize) break;
            // Growth doubles but goes to at least 65536 bytes, so a one-byte start does not crawl
            // through tiny reads. The cap keeps the buffer at the limit plus one byte.
            bytes.resize(std::min<size_t>(std::max<size_t>(bytes.size() * 2, 65536), maxTextFileSize + 1));
        }
        ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            // A signal interrupted the call before it read anything, so it is simply repeated.
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;  // an empty pipe: nothing more to read now
            throw FileError::io(errnoText(errno));
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    // For a source without an end, the size in the message is what was read, not the whole.
    if (filled > maxTextFileSize) throw FileError::tooLarge(megabytes(filled));
    bytes.resize(filled);
    return bytes;
}

LoadedFile FileEngine::read(const std::string& url) {
    std::string bytes = readBytes(url);
    if (looksBinary(bytes)) throw FileError::binary(FilePath::lastComponent(url));
    return decode(std::move(bytes));
}

// Follows symbolic links, as write() does, so the stamp describes the file that holds the text and
// not the link.
std::optional<DiskStamp> FileEngine::stamp(const std::string& url) {
    struct stat st {};
    if (::stat(url.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return stampOf(st);
}

// Size and modification time reveal edits in place; device and inode reveal a file swapped for
// another one of equal size and time.
DiskStamp FileEngine::stampOf(const struct stat& st) {
    return DiskStamp{static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                     static_cast<int64_t>(st.st_mtim.tv_nsec), static_cast<uint64_t>(st.st_dev),
                     static_cast<uint64_t>(st.st_ino)};
}

std::string FileEngine::temporaryPath(const std::string& target, long pid, int64_t milliseconds) {
    return temporaryFilePath(target, pid, milliseconds);
}

void FileEngine::write(const std::string& url, std::string_view content, std::string_view encodingName) {
    if (url.empty() || url.find('\0') != std::string::npos) throw FileError::invalidPath();
    // Saving through a symbolic link updates the file it points to; replacing
    // the link itself would leave the real file stale.
    std::string target = url;
    struct stat linkInfo {};
    if (::lstat(url.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        // realpath allocates the result with malloc, so it is freed by hand. When the link cannot
        // be resolved, target stays url.
        if (char* resolved = ::realpath(url.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    // Encoding comes before any change on disk, so an exception from it would leave the file as it
    // was.
    const std::string bytes = encode(content, encodingName);
    if (auto failure = replaceFileAtomically(target, bytes, 0666)) {
        if (failure->step == ReplaceFailure::Step::rename) throw FileError::io("保存失败：" + errnoText(failure->code));
        throw FileError::io("无法写入临时文件：" + errnoText(failure->code));
    }
}

std::string FileEngine::createFile(const std::string& folder, const std::string& name) {
    std::string n = typedName(name);
    // "notes" becomes "notes.md", while "notes.txt" and ".notes" contain a dot and stay as typed.
    if (n.find('.') == std::string::npos) n += ".md";
    const std::string target = FilePath::join(folder, n);
    if (exists(target)) throw FileError::io("文件已存在");
    // O_EXCL makes the open fail if the name was taken after the check above, so an existing file
    // is not opened in place of a new one.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) throw FileError::io("文件已存在");
        throw PlatformError::fromErrno(errno);
    }
    ::close(fd);
    return target;
}

std::string FileEngine::createFolder(const std::string& folder, const std::string& name) {
    const std::string n = typedName(name);
    const std::string target = FilePath::join(folder, n);
    if (exists(target)) throw FileError::io("文件夹已存在");
    // mkdir also fails on a name taken since the check, and EEXIST then gives the same message.
    if (::mkdir(target.c_str(), 0777) != 0) {
        if (errno == EEXIST) throw FileError::io("文件夹已存在");
        throw PlatformError::fromErrno(errno);
    }
    return target;
}

std::string FileEngine::rename(const std::string& item, const std::string& newName) {
    std::string n = typedName(newName);
    const std::string itemExt = FilePath::extension(item);
    // Renaming a.md to "b" gives b.md. "b.txt" and ".b" stay as typed, and an item without an
    // extension gains none.
    if (FilePath::extension(n).empty() && n.front() != '.' && !itemExt.empty()) n += "." + itemExt;
    const std::string target = FilePath::join(FilePath::parent(item), n);
    // Must come before the exists check, which would find the item itself and refuse an unchanged
    // name.
    if (target == item) return target;
    if (exists(target)) throw FileError::io("名称已存在");
    // Refuse to replace an item that appears between the check and the move.
    if (::renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // Saved at once, because later calls may overwrite errno.
        int code = errno;
        if (code == EEXIST) throw FileError::io("名称已存在");
        // EINVAL and ENOSYS are the answers of a filesystem or kernel that lacks the no-replace
        // flag; only they lead on to plain rename, any other error is final.
        if (code != EINVAL && code != ENOSYS) throw PlatformError::fromErrno(code);
        if (::rename(item.c_str(), target.c_str()) != 0) throw PlatformError::fromErrno(errno);
    }
    return target;
}

void FileEngine::trash(const std::string& item) {
    auto desktop = platform().desktop;
    // Without a desktop service the call fails; the item is not deleted for good instead.
    if (!desktop) throw PlatformError("无法移到废纸篓");
    if (auto error = desktop->trash(item)) throw PlatformError(*error);
}

} // namespace kestro
