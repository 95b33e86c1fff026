#pragma once

// Running the real readers (unzip, python, LibreOffice, pandoc, epubcheck) on files
// the tests build. Each test skips cleanly when its tool is not installed.

#include <string>
#include <vector>

namespace kestro::testing {

struct ToolResult {
    int status = -1;     // exit status, or -1 if the program could not run
    std::string output;  // standard output and standard error together
};

// True if program is found on PATH.
bool haveTool(const std::string& program);

// Runs argv (no shell) with an optional working folder and a time bound in seconds.
ToolResult runTool(const std::vector<std::string>& argv, const std::string& workingDir = {}, int timeoutSeconds = 300);

// True if python3 can import module.
bool havePythonModule(const std::string& module);

// A fresh private folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

} // namespace kestro::testing
