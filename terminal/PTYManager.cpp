/*
 * Starts shells on pseudo-terminals and keeps the running ones in a registry keyed by id. Spawning
 * prepares the launch data, forks, wires the callbacks, registers the session and only then starts
 * it. Later calls look the session up under the registry lock and act on it after the lock is
 * released. A session leaves the registry when its shell exits, when it is disposed or when its id
 * is re-used, and whichever comes first decides whether the exit is reported.
 */
#include "terminal/PTYManager.h"

#include "platform/Desktop.h"
#include "platform/Platform.h"
#include "terminal/PTYSession.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

namespace kestro {

namespace {

// Clamps to what the unsigned short fields of winsize can hold: 0 or -5 becomes 1 and 70000
// becomes 65535. A bare cast would wrap 65536 to 0.
uint16_t windowField(int value) {
    if (value < 1) return 1;
    if (value > 65535) return 65535;
    return static_cast<uint16_t>(value);
}

// Opens a pseudo-terminal pair and forks with the slave as the child's
// controlling terminal, as forkpty does, but with the master close-on-exec from
// the moment it exists so no other program started meanwhile inherits it.
// Returns the child's pid (0 in the child), or -1.
pid_t forkPty(int* masterOut, const winsize& size) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return -1;
    char slaveName[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, slaveName, sizeof slaveName) != 0) {
        ::close(master);
        return -1;
    }
    // O_NOCTTY keeps this process from acquiring the terminal; the child claims it after the fork.
    int slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return -1;
    }
    ::ioctl(slave, TIOCSWINSZ, &size);
    // The window size is already set here, so the shell sees the right dimensions from its first
    // read.
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(master);
        ::close(slave);
        return -1;
    }
    if (pid == 0) {
        ::close(master);
        ::setsid();
        // TIOCSCTTY needs a session leader without a controlling terminal, hence setsid first.
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(127);
        for (int fd = 0; fd <= 2; ++fd) {
            if (::dup2(slave, fd) < 0) ::_exit(127);
        }
        if (slave > 2) ::close(slave);
        return 0;
    }
    ::close(slave);
    *masterOut = master;
    return pid;
}

// In the child, before exec: only async-signal-safe calls from here on.
[[noreturn]] void execShell(const char* cwd, const char* home, const char* path, char* const argv[],
                            char* const envp[], int maxFd) {
    // Ignored signals and the blocked mask survive exec, so without this reset the shell would
    // inherit this process's choices. SIGKILL and SIGSTOP cannot be changed.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
#ifdef SYS_close_range
    // When the system call is unknown to the headers or fails at run time, for example on an older
    // kernel, the block below closes descriptors one by one.
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
#endif
    {
        for (int fd = 3; fd < maxFd; ++fd) ::close(fd);
    }
    if (::chdir(cwd) != 0) {
        if (::chdir(home) != 0) {
            // Stay where we are; the shell still starts.
        }
    }
    ::execve(path, argv, envp);
    ::_exit(127);
}

} // namespace

std::string PTYError::description() const {
    switch (kind) {
    case Kind::sessionNotFound: return "会话不存在或已退出（" + detail + "）";
    case Kind::writeFailed: return "写入终端失败：" + detail;
    case Kind::forkFailed: return "无法创建伪终端（forkpty 失败）";
    }
    return {};
}

// Unset fields are left out rather than written as null, so a failed fork yields just success, id
// and error.
nlohmann::json PTYSpawnResult::payload() const {
    nlohmann::json out = {{"success", success}, {"id", id}};
    if (pid) out["pid"] = *pid;
    if (shell) out["shell"] = *shell;
    if (cwd) out["cwd"] = *cwd;
    if (error) out["error"] = *error;
    return out;
}

// The registry is shared so that exit callbacks can hold it weakly and notice when the manager is
// gone.
PTYManager::PTYManager() : registry_(std::make_shared<Registry>()) {}

PTYManager::~PTYManager() { disposeAll(); }

PTYSpawnResult PTYManager::spawn(const std::optional<std::string>& requestedId, const std::optional<std::string>& cwd,
                                 int cols, int rows, const EnvMap& env, DataCallback onData, ExitCallback onExit) {
    std::string id;
    std::shared_ptr<PTYSession> replaced;
    {
        std::lock_guard<std::mutex> guard(registry_->lock);
        // An empty id counts as none and gets a generated one.
        if (requestedId && !requestedId->empty()) {
            id = *requestedId;
        } else {
            id = "term-" + std::to_string(++registry_->sequence);
        }
        // A re-used id takes over the name; the older shell keeps running
        // unregistered, so its exit is no longer reported.
        if (auto it = registry_->sessions.find(id); it != registry_->sessions.end()) {
            replaced = std::move(it->second);
            registry_->sessions.erase(it);
        }
    }
    // Released outside the lock, so whatever the session's destructor does cannot run while the
    // registry is locked.
    replaced.reset();

    const std::string shell = PTYSupport::pickShell(env);
    const std::string startFolder = PTYSupport::resolveCwd(cwd);
    const PTYLaunchPlan plan = PTYSupport::buildLaunch(shell, env);

    // Everything the child needs is prepared before the fork.
    std::string folderCopy, home;
    try {
        folderCopy = startFolder;
        home = PTYSupport::homeFolder();
    } catch (const std::bad_alloc&) {
        PTYSpawnResult failed;
        failed.id = id;
        failed.error = "无法分配工作目录缓冲区";
        return failed;
    }
    // The strings are completed before any pointer is taken: a later push_back could move them and
    // leave argv dangling. The same order holds for envp. The shell's path doubles as argv[0].
    std::vector<std::string> argStrings;
    argStrings.push_back(plan.path);
    argStrings.insert(argStrings.end(), plan.arguments.begin(), plan.arguments.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;  // the map keeps them sorted by key
    for (const auto& [key, value] : plan.environment) envStrings.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    rlimit limit{};
    // Bounds the fallback close loop: a soft limit of 4096 gives 4096, while an unlimited one, or
    // 65536, keeps 1024.
    int maxFd = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 65536) {
        maxFd = static_cast<int>(limit.rlim_cur);
    }

    winsize size{};
    size.ws_row = windowField(rows);
    size.ws_col = windowField(cols);
    int master = -1;
    pid_t pid = forkPty(&master, size);
    // execShell never returns, so everything below runs in the parent only.
    if (pid == 0) execShell(folderCopy.c_str(), home.c_str(), plan.path.c_str(), argv.data(), envp.data(), maxFd);
    if (pid < 0) {
        PTYSpawnResult failed;
        failed.id = id;
        failed.error = PTYError::forkFailed().description();
        return failed;
    }
    // The reader polls; writes must never block the caller forever.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    auto session = std::make_shared<PTYSession>(id, shell, startFolder, pid, master);
    if (onData) {
        session->onData = [onData, id](std::string_view bytes) { onData(id, bytes); };
    }
    std::weak_ptr<Registry> weakRegistry = registry_;
    // Used only for comparison, never dereferenced. Capturing the shared pointer instead would
    // make the session own itself through its own callback.
    PTYSession* raw = session.get();
    session->onExit = [weakRegistry, raw, id, onExit](int32_t code) {
        auto registry = weakRegistry.lock();
        if (!registry) return;
        std::shared_ptr<PTYSession> removed;
        {
            std::lock_guard<std::mutex> guard(registry->lock);
            auto it = registry->sessions.find(id);
            // The id alone is not enough, since a newer session may hold it by now. A replaced or
            // disposed session stops here, without onExit being called.
            if (it == registry->sessions.end() || it->second.get() != raw) return;
            removed = std::move(it->second);
            registry->sessions.erase(it);
        }
        if (onExit) onExit(id, code);
    };
    {
        // Registered before start, because a shell that exits at once must find its entry;
        // otherwise the exit would go unreported and the dead session would stay listed.
        std::lock_guard<std::mutex> guard(registry_->lock);
        registry_->sessions[id] = session;
    }
    session->start();

    PTYSpawnResult result;
    result.success = true;
    result.id = id;
    result.pid = static_cast<int32_t>(pid);
    result.shell = shell;
    result.cwd = startFolder;
    return result;
}

// The returned pointer shares ownership, so the session stays valid for the caller even if another
// thread disposes of it meanwhile.
std::shared_ptr<PTYSession> PTYManager::session(const std::string& id) const {
    std::lock_guard<std::mutex> guard(registry_->lock);
    auto it = registry_->sessions.find(id);
    return it == registry_->sessions.end() ? nullptr : it->second;
}

size_t PTYManager::sessionCount() const {
    std::lock_guard<std::mutex> guard(registry_->lock);
    return registry_->sessions.size();
}

// False means either an unknown id or a write the session itself reported as failed.
bool PTYManager::write(const std::string& id, std::string_view data) {
    auto target = session(id);
    return target && target->write(data);
}

void PTYManager::resize(const std::string& id, int cols, int rows) {
    if (auto target = session(id)) target->resize(cols, rows);
}

void PTYManager::acknowledge(const std::string& id, int64_t bytes) {
    if (auto target = session(id)) target->acknowledge(bytes);
}

// The entry is erased before terminate, so the resulting exit finds nothing and onExit stays
// silent. True means the id was registered, not that the shell has ended; a second call returns
// false.
bool PTYManager::dispose(const std::string& id) {
    std::shared_ptr<PTYSession> target;
    {
        std::lock_guard<std::mutex> guard(registry_->lock);
        auto it = registry_->sessions.find(id);
        if (it == registry_->sessions.end()) return false;
        target = std::move(it->second);
        registry_->sessions.erase(it);
    }
    target->terminate();
    return true;
}

// Swapping empties the registry in one step, and the sessions are then terminated without holding
// the lock their exit callbacks need.
void PTYManager::disposeAll() {
    std::map<std::string, std::shared_ptr<PTYSession>> all;
    {
        std::lock_guard<std::mutex> guard(registry_->lock);
        all.swap(registry_->sessions);
    }
    for (auto& [id, target] : all) target->terminate();
}

// Stores the live folder in the session when one is available and otherwise answers with the last
// one stored. Only an unknown id gives nullopt.
std::optional<std::string> PTYManager::validatedCwd(const std::string& id, const std::optional<std::string>& reported) {
    auto target = session(id);
    if (!target) return std::nullopt;
    // What the page last saw in an OSC 7 report is only a claim printed by
    // whatever ran in the terminal; the kernel knows where the shell really is.
    (void)reported;
    if (auto live = target->liveCwd()) target->setCwd(*live);
    return target->cwd();
}

// Success means the session was found and its folder determined; without a desktop service the
// folder is still returned, just not shown.
PTYRevealResult PTYManager::revealCwd(const std::string& id, const std::optional<std::string>& reported) {
    if (auto folder = validatedCwd(id, reported)) {
        if (auto& desktop = platform().desktop) desktop->reveal(*folder);
        return {true, folder, std::nullopt};
    }
    return {false, std::nullopt, PTYError::sessionNotFound(id).description()};
}

// Does not consult the registry: the wait is a static call on PTYSession, so it is not limited to
// the sessions still listed here.
bool PTYManager::waitForExit(int64_t timeoutMs) { return PTYSession::waitForAllReaders(timeoutMs); }

} // namespace kestro
