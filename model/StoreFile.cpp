/*
 * Opens the file, checks type and size on the open descriptor, then reads up to the size found
 * there.
 */
#include "model/StoreFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {

std::optional<std::string> readStoreFile(const std::string& path, uint64_t maxSize) {
    // O_NONBLOCK keeps a pipe without a writer from blocking the open before the type check can
    // refuse it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxSize) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
    }
    ::close(fd);
    // A file that shrank meanwhile ends the loop early; this cuts off the unfilled zeros.
    bytes.resize(filled);
    return bytes;
}

} // namespace kestro
