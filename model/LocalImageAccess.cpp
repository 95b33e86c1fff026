/*
 * Reads pictures from disk only when their real path lies inside the document folder or the
 * workspace root, or was allowed as a single file. The setters and allowFile define what is
 * permitted, and read checks against it twice, before opening the file and again on the open
 * descriptor. The content must then stay within the size limit and be recognized as an image.
 * pathOfURL extracts an absolute path from a URL, the form that read requires. Every refusal or
 * failure comes back as an empty optional, without a reason.
 */
#include "model/LocalImageAccess.h"

#include "platform/PercentDecoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace kestro {

namespace RealPath {

std::optional<std::string> of(const std::string& path) {
    if (path.empty()) return std::nullopt;
    // With a null buffer realpath allocates the result itself, hence the free below. It fails for
    // a path that doesn't exist.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// Compares text only, so both arguments must already be resolved, and root must have no trailing
// slash unless it is "/".
bool isInside(const std::string& child, const std::string& root) {
    if (root.empty() || child.empty()) return false;
    // The separator test below would fail for this root: in "/x" the character after "/" is "x".
    if (root == "/") return child.front() == '/';
    if (child.compare(0, root.size(), root) != 0) return false;
    // The match must end at a component border, so "/a/bc" is not inside "/a/b".
    return child.size() == root.size() || child[root.size()] == '/';
}

} // namespace RealPath

namespace {

// Closes the descriptor on every way out of read, including the early returns.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Where an open descriptor really points: the kernel's answer, so a link
// swapped between the check and the read cannot redirect us.
std::optional<std::string> openedPath(int fd) {
    char buffer[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, PATH_MAX);
    if (n <= 0) return std::nullopt;
    // readlink doesn't terminate the text, so its length comes from n.
    return std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace

void LocalImageAccess::setDocumentFolder(std::optional<std::string> folder) { documentFolder_ = std::move(folder); }

void LocalImageAccess::setWorkspaceRoot(std::optional<std::string> folder) { workspaceRoot_ = std::move(folder); }

void LocalImageAccess::allowFile(const std::string& path) {
    // Stores the target as resolved now, the same form read looks up. A file that doesn't exist
    // yet is ignored.
    if (auto real = RealPath::of(path)) chosenFiles_.insert(*real);
}

// Resolved anew for each read, so a folder link that now points elsewhere counts with its current
// target. A folder that is unset, empty or can't be resolved adds no root.
std::vector<std::string> LocalImageAccess::roots() const {
    std::vector<std::string> out;
    for (const auto* folder : {&documentFolder_, &workspaceRoot_}) {
        if (!*folder || folder->value().empty()) continue;
        if (auto real = RealPath::of(**folder)) out.push_back(*real);
    }
    return out;
}

std::optional<LocalImageAccess::Image> LocalImageAccess::read(const std::string& path) const {
    if (path.empty() || path.front() != '/') return std::nullopt;
    const auto allowed = roots();

    auto insideRoots = [this, &allowed](const std::string& real) {
        if (chosenFiles_.count(real)) return true;
        for (const auto& root : allowed) {
            if (RealPath::isInside(real, root)) return true;
        }
        return false;
    };
    // A file outside is not even opened (a private key is never touched); what
    // is opened is checked again below, in case a link changed meanwhile.
    const auto resolved = RealPath::of(path);
    if (!resolved || !insideRoots(*resolved)) return std::nullopt;

    // Non-blocking, so that a FIFO planted under a picture's name cannot hang us.
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) return std::nullopt;
    struct stat info {};
    // Folders, FIFOs and devices are refused here, before the first read.
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<unsigned long long>(info.st_size) > maxImageSize) return std::nullopt;
    const auto real = openedPath(file.fd);
    if (!real) return std::nullopt;
    if (!insideRoots(*real)) return std::nullopt;

    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
        // The size checked above may be outdated if the file grows meanwhile, so the limit is
        // applied again to the bytes actually read.
        if (bytes.size() > maxImageSize) return std::nullopt;
    }
    // The type comes from the content; the file's extension plays no part.
    const auto kind = ImageSniff::kindOf(bytes);
    if (!kind) return std::nullopt;
    return Image{std::move(bytes), *kind, ImageSniff::mimeOf(*kind)};
}

std::optional<std::string> LocalImageAccess::pathOfURL(const std::string& url) {
    const std::string prefix = std::string(scheme) + "://";
    if (url.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string rest = url.substr(prefix.size());
    if (rest.empty() || rest.front() != '/') return std::nullopt;  // a host is never used
    // The query and fragment are cut before decoding, so an encoded "%3F" stays part of the name:
    // "/a%3Fb.png?v=1" gives "/a?b.png".
    if (auto cut = rest.find_first_of("?#"); cut != std::string::npos) rest.resize(cut);
    auto path = PercentDecoding::strict(rest);
    // A zero byte would end the path early in the C calls that receive it.
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

LocalImageAccess& LocalImageAccess::shared() {
    static LocalImageAccess instance;
    return instance;
}

} // namespace kestro
