#include "terminal/PTYSession.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace kestro {

namespace {

// Reader threads still running in this process, for a clean quit. Never
// destroyed: a reader may still be finishing while the process exits.
struct ReaderCount {
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
};

ReaderCount& readers() {
    static auto* count = new ReaderCount;
    return *count;
}

void readerStarting() {
    std::lock_guard<std::mutex> guard(readers().lock);
    ++readers().running;
}

void readerEnded() {
    std::lock_guard<std::mutex> guard(readers().lock);
    --readers().running;
    readers().idle.notify_all();
}

// True when the child has ended (or cannot be waited for); the child is left
// unreaped so its pid cannot be reused yet.
bool childHasEnded(pid_t pid, bool block) {
    for (;;) {
        siginfo_t info{};
        int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
        if (rc == 0) return info.si_pid == pid;
        if (errno != EINTR) return true;
    }
}

bool waitForEnd(pid_t pid, int graceMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    for (;;) {
        if (childHasEnded(pid, false)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int32_t reap(pid_t pid) {
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) return 0;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

uint16_t clampSize(int value) {
    if (value < 1) return 1;
    if (value > 65535) return 65535;
    return static_cast<uint16_t>(value);
}

} // namespace

PTYSession::PTYSession(std::string id, std::string shell, std::string cwd, pid_t pid, int master)
    : id_(std::move(id)), shell_(std::move(shell)), pid_(pid), master_(master), cwd_(std::move(cwd)) {}

PTYSession::~PTYSession() {
    bool masterStillOpen;
    {
        std::lock_guard<std::mutex> guard(lock_);
        running_ = false;
        masterStillOpen = masterOpen_ && !readerStarted_;
        if (masterStillOpen) masterOpen_ = false;
    }
    // Only a session whose reader never started still has its master here.
    if (masterStillOpen && master_ >= 0) ::close(master_);
    if (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id()) {
            reader_.detach();
        } else {
            reader_.join();
        }
    }
}

std::string PTYSession::cwd() const {
    std::lock_guard<std::mutex> guard(lock_);
    return cwd_;
}

std::optional<std::string> PTYSession::liveCwd() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (pid_ <= 0 || reaped_) return std::nullopt;
    char buffer[PATH_MAX + 1];
    const std::string link = "/proc/" + std::to_string(pid_) + "/cwd";
    const ssize_t n = ::readlink(link.c_str(), buffer, PATH_MAX);
    if (n <= 0) return std::nullopt;
    std::string path(buffer, static_cast<size_t>(n));
    // The kernel marks a folder removed under the shell this way.
    if (path.size() > 10 && path.compare(path.size() - 10, 10, " (deleted)") == 0) return std::nullopt;
    return path;
}

void PTYSession::setCwd(const std::string& cwd) {
    std::lock_guard<std::mutex> guard(lock_);
    cwd_ = cwd;
}

bool PTYSession::isRunning() const {
    std::lock_guard<std::mutex> guard(lock_);
    return running_;
}

void PTYSession::start() {
    readerStarting();
    // The thread keeps the session alive until the shell is waited for, so a
    // session dropped from the table right away (a re-used id) is still read
    // and its shell reaped.
    reader_ = std::thread([self = shared_from_this()]() mutable {
        self->readLoop();
        self.reset();
        readerEnded();
    });
}

void PTYSession::readLoop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        readerStarted_ = true;
        if (!masterOpen_) running_ = false;
    }
    char buffer[readChunkSize];
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!running_) break;
        }
        pollfd pfd{master_, POLLIN, 0};
        int ready = ::poll(&pfd, 1, pollTimeoutMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) continue;
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            if (onData) onData(std::string_view(buffer, static_cast<size_t>(n)));
            std::unique_lock<std::mutex> guard(lock_);
            unacknowledged_ += n;
            while (flowControlled_ && unacknowledged_ > unacknowledgedLimit && running_) {
                acknowledged_.wait_for(guard, std::chrono::milliseconds(pollTimeoutMs));
            }
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR || errno == EAGAIN) continue;
        break;  // EIO once the shell and everything on the terminal is gone
    }
    bool stopRequested;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopRequested = !running_;
    }
    const int32_t code = pid_ >= 1 ? waitForChild(stopRequested) : 0;
    closeMaster();
    bool delivered;
    {
        std::lock_guard<std::mutex> guard(lock_);
        delivered = exitDelivered_;
        running_ = false;
        exitDelivered_ = true;
    }
    if (!delivered && onExit) onExit(code);
}

int32_t PTYSession::waitForChild(bool stopRequested) {
    // A shell that ignores SIGTERM must not keep us (and quitting) waiting.
    if (stopRequested && !waitForEnd(pid_, termGraceMs)) {
        signalChild(SIGHUP);
        if (!waitForEnd(pid_, hangupGraceMs)) signalChild(SIGKILL);
    }
    childHasEnded(pid_, true);
    {
        std::lock_guard<std::mutex> guard(lock_);
        reaped_ = true;
    }
    return reap(pid_);
}

bool PTYSession::signalChild(int signal) {
    std::lock_guard<std::mutex> guard(lock_);
    if (pid_ <= 0 || reaped_) return false;
    return ::kill(pid_, signal) == 0;
}

void PTYSession::terminate() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        running_ = false;
        if (pid_ > 0 && !reaped_) ::kill(pid_, SIGTERM);
    }
    acknowledged_.notify_all();
}

void PTYSession::acknowledge(int64_t bytes) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        flowControlled_ = true;
        unacknowledged_ = bytes >= unacknowledged_ ? 0 : unacknowledged_ - std::max<int64_t>(bytes, 0);
    }
    acknowledged_.notify_all();
}

void PTYSession::closeMaster() {
    std::unique_lock<std::mutex> guard(lock_);
    if (!masterOpen_) return;
    masterOpen_ = false;
    // A write still in flight must not land on a reused descriptor number.
    fdIdle_.wait(guard, [this] { return fdUsers_ == 0; });
    ::close(master_);
}

bool PTYSession::write(std::string_view bytes) {
    if (bytes.empty()) return false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!running_ || !masterOpen_) return false;
        ++fdUsers_;
    }
    const char* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(master_, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The shell is not reading its input right now; wait, but give up
            // once the session is stopped.
            pollfd pfd{master_, POLLOUT, 0};
            ::poll(&pfd, 1, pollTimeoutMs);
            std::lock_guard<std::mutex> guard(lock_);
            if (!running_ || !masterOpen_) {
                ok = false;
                break;
            }
            continue;
        }
        ok = false;
        break;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        --fdUsers_;
    }
    fdIdle_.notify_all();
    return ok;
}

void PTYSession::resize(int cols, int rows) {
    if (cols <= 0 || rows <= 0) return;
    winsize size{};
    size.ws_row = clampSize(rows);
    size.ws_col = clampSize(cols);
    std::lock_guard<std::mutex> guard(lock_);
    if (masterOpen_) ::ioctl(master_, TIOCSWINSZ, &size);
}

bool PTYSession::waitForAllReaders(int64_t timeoutMs) {
    std::unique_lock<std::mutex> guard(readers().lock);
    return readers().idle.wait_for(guard, std::chrono::milliseconds(timeoutMs), [] { return readers().running == 0; });
}

} // namespace kestro
