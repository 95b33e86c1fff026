/*
 * Takes paths apart and puts them together as text, and asks the system only for the working
 * folder and in the two stat checks at the end. Splitting resolves "." and ".." by name alone,
 * without following symbolic links, and the standardized form is rebuilt from those parts. The
 * extension functions work on the last component.
 */
#include "model/FilePath.h"

#include <sys/stat.h>

#include <climits>
#include <unistd.h>

namespace kestro::FilePath {

namespace {

std::string currentFolder() {
    std::string buffer(PATH_MAX, '\0');
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

std::string trimTrailingSeparators(const std::string& path) {
    // Stopping at length 1 keeps the root "/" from becoming empty.
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    return path.substr(0, end);
}

} // namespace

std::vector<std::string> components(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') absolute = currentFolder() + "/" + absolute;
    std::vector<std::string> parts{"/"};
    size_t i = 0;
    while (i < absolute.size()) {
        size_t j = absolute.find('/', i);
        if (j == std::string::npos) j = absolute.size();
        std::string piece = absolute.substr(i, j - i);
        if (piece.empty() || piece == ".") {
            // nothing to keep
        } else if (piece == "..") {
            // The root is never removed, so "/../a" gives "/" and "a".
            if (parts.size() > 1) parts.pop_back();
        } else {
            parts.push_back(std::move(piece));
        }
        i = j + 1;
    }
    return parts;
}

std::string standardized(const std::string& path) {
    auto parts = components(path);
    if (parts.size() == 1) return "/";
    std::string out;
    for (size_t i = 1; i < parts.size(); ++i) out += "/" + parts[i];
    return out;
}

std::string lastComponent(const std::string& path) {
    std::string trimmed = trimTrailingSeparators(path);
    if (trimmed == "/") return "/";
    auto slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string extension(const std::string& path) {
    std::string name = lastComponent(path);
    auto dot = name.find_last_of('.');
    // A leading or final dot starts no extension: ".profile" and "name." have none, while
    // "a.tar.gz" has "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return name.substr(dot + 1);
}

std::string deletingExtension(const std::string& name) {
    std::string ext = extension(name);
    std::string last = lastComponent(name);
    if (ext.empty()) return last;
    // The extra 1 is the dot: "a.tar.gz" keeps 8 - 2 - 1 = 5 characters, "a.tar".
    return last.substr(0, last.size() - ext.size() - 1);
}

std::string parent(const std::string& path) {
    std::string trimmed = trimTrailingSeparators(path);
    auto slash = trimmed.find_last_of('/');
    // "a" gives ".", "/a" gives "/" and "a/b/" gives "a".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return trimmed.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool exists(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link whose target is gone counts as not existing.
    return ::stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace kestro::FilePath
