/*
 * Lets tests run external programs and exchange files with them. haveTool and havePythonModule
 * tell a test whether a program or module is present, runTool starts it in a child process and
 * collects its output and exit code under a time limit, and TempDir with writeFile and readFile
 * provides the scratch files.
 */
#include "ExternalTools.h"

#include "platform/fake/FakeServices.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace kestro::testing {

bool haveTool(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // Empty PATH entries are skipped, so the current directory is not searched through them.
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

ToolResult runTool(const std::vector<std::string>& argv, const std::string& workingDir, int timeoutSeconds) {
    ToolResult result;
    int pipeFds[2];
    // Close-on-exec keeps the original pipe ends out of the tool. The copies dup2 makes on 1 and 2
    // lack that flag and stay open, merging both streams into one output.
    if (argv.empty() || pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return result;
    }
    if (pid == 0) {
        // Own process group, so a stuck tool and its children can be ended together.
        setpgid(0, 0);
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, 0);
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(127);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent must drop its write end, or read would never report end of file.
    close(pipeFds[1]);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    char buffer[65536];
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative and still adds up: from 10.9 s to 12.1 s gives 2000
        // - 800 = 1200 ms, leaving 3800 of a 5 s limit.
        long elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        long leftMs = timeoutSeconds * 1000L - elapsedMs;
        if (leftMs <= 0) {
            // The negative pid addresses the whole process group that the child created.
            kill(-pid, SIGKILL);
            result.output += "\n[timed out]";
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(leftMs));
        // An interrupted or expired poll just loops; the remaining time is recomputed at the top,
        // where the limit is enforced.
        if (ready < 0) continue;
        if (ready == 0) continue;
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    // waitpid also reaps a killed tool. Death by signal is not a normal exit, so status then keeps
    // its initial value.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

bool havePythonModule(const std::string& module) {
    return haveTool("python3") && runTool({"python3", "-c", "import " + module}).status == 0;
}

TempDir::TempDir() {
    std::string pattern = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                          "/kestro-export-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real path only after this
    // call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    removeTree(path_);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened yields an empty string.
    s << in.rdbuf();
    return s.str();
}

} // namespace kestro::testing
