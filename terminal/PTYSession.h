#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace kestro {

// One shell on the master side of a pseudo-terminal. A reader thread of its own
// polls the master and hands the output to onData; when the shell has ended it
// reports the exit code to onExit, once. Both callbacks run on the reader
// thread, never on the main thread.
class PTYSession : public std::enable_shared_from_this<PTYSession> {
public:
    using DataHandler = std::function<void(std::string_view bytes)>;
    using ExitHandler = std::function<void(int32_t code)>;

    // Takes ownership of master; pid is the shell's process id.
    PTYSession(std::string id, std::string shell, std::string cwd, pid_t pid, int master);
    ~PTYSession();
    PTYSession(const PTYSession&) = delete;
    PTYSession& operator=(const PTYSession&) = delete;

    const std::string& id() const { return id_; }
    const std::string& shell() const { return shell_; }
    pid_t pid() const { return pid_; }
    int master() const { return master_; }
    std::string cwd() const;
    // The shell's own working folder as the kernel knows it, while it runs.
    std::optional<std::string> liveCwd() const;
    void setCwd(const std::string& cwd);
    bool isRunning() const;

    // Must be set before start().
    DataHandler onData;
    ExitHandler onExit;

    // Starts the reader thread.
    void start();

    // True once every byte is written; false when stopped, empty, or on error.
    bool write(std::string_view bytes);
    // Ignored for sizes below 1; sizes above 65535 are capped.
    void resize(int cols, int rows);

    // The page took in `bytes` more of the output. Once a page acknowledges, the
    // reader waits whenever more than unacknowledgedLimit bytes are still on
    // their way to it, so a flood of output is held in the pseudo-terminal
    // (slowing the program) instead of piling up in memory or being dropped.
    void acknowledge(int64_t bytes);
    static constexpr int64_t unacknowledgedLimit = 2 * 1024 * 1024;

    // Asks the reader to stop and sends SIGTERM to the shell. The reader then
    // waits for the shell; one that stays follows with SIGHUP and then SIGKILL.
    void terminate();

    // Grace periods between SIGTERM, SIGHUP and SIGKILL once a stop is requested.
    static constexpr int termGraceMs = 500;
    static constexpr int hangupGraceMs = 500;
    static constexpr int pollTimeoutMs = 200;
    static constexpr size_t readChunkSize = 8192;

    // Waits until every reader thread of the process has finished (their shells
    // waited for and masters closed), or the time is up. For quitting cleanly.
    static bool waitForAllReaders(int64_t timeoutMs);

private:
    void readLoop();
    int32_t waitForChild(bool stopRequested);
    bool signalChild(int signal);
    void closeMaster();

    const std::string id_;
    const std::string shell_;
    const pid_t pid_;
    const int master_;

    mutable std::mutex lock_;
    std::condition_variable fdIdle_;
    std::string cwd_;
    bool running_ = true;
    bool exitDelivered_ = false;
    bool reaped_ = false;       // the pid may belong to someone else from now on
    bool masterOpen_ = true;
    int fdUsers_ = 0;           // writes in flight on the master
    bool flowControlled_ = false;
    int64_t unacknowledged_ = 0;
    std::condition_variable acknowledged_;
    bool readerStarted_ = false;

    std::thread reader_;
};

} // namespace kestro
