#pragma once

#include <string>
#include <vector>

namespace kestro {

// Helpers over file paths. Paths are byte strings: nothing here assumes UTF-8,
// so a file name in a legacy encoding survives every operation unchanged.
namespace FilePath {

// The absolute path with repeated separators, "." and ".." segments removed.
// Symbolic links are not resolved and letter case is kept; this is the form
// two locations are compared in. A relative path is taken from the current folder.
std::string standardized(const std::string& path);

// The components of the standardized path; the first is the root "/".
std::vector<std::string> components(const std::string& path);

// The last component, ignoring trailing separators ("/a/b/" gives "b").
std::string lastComponent(const std::string& path);

// The text after the last dot of the last component, without the dot; empty
// when there is none, when the name ends in a dot or when its only dot leads
// (".env" has no extension).
std::string extension(const std::string& path);

// The last component without its extension (and the dot before it).
std::string deletingExtension(const std::string& name);

// The folder part of the path ("/a/b" gives "/a", "/a" gives "/").
std::string parent(const std::string& path);

// folder + "/" + name without doubling the separator.
std::string join(const std::string& folder, const std::string& name);

// Whether something is at the path (links followed), and whether it is a folder.
bool exists(const std::string& path);
bool isDirectory(const std::string& path);

} // namespace FilePath

} // namespace kestro
