/*
 * Answers HTTP requests from one background thread, which the constructor starts and the
 * destructor joins. The thread sleeps in poll until a client connects or a byte arrives on the
 * stop pipe, and it handles one connection at a time. Routes, hanging paths and hit counts are
 * shared with the test thread under a mutex, so tests may add routes or read counts while the
 * server runs.
 */
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestro::test {

// A tiny HTTP/1.1 server on 127.0.0.1 for the update tests. Each path gets a
// canned raw response; a path mapped to nothing keeps the connection open
// without answering until the server stops.
class TestHttpServer {
public:
    TestHttpServer() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0) throw std::runtime_error("socket");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname reads back below, so servers
        // running side by side do not collide.
        addr.sin_port = 0;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
        socklen_t len = sizeof addr;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(listenFd_, 16);
        // Must exist before the thread starts, since run() polls its read end.
        if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        thread_ = std::thread([this] { run(); });
    }

    // The byte ends the endless poll, and the join comes before any close so that the thread never
    // works on a closed descriptor. Held connections are closed only here.
    ~TestHttpServer() {
        (void)!::write(stopPipe_[1], "x", 1);
        thread_.join();
        for (int fd : held_) ::close(fd);
        ::close(listenFd_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
    }

    static std::string response(int status, const std::string& reason, const std::string& body,
                                const std::string& type = "application/json") {
        // The length is counted in bytes, so "oops" gives 4. Connection: close matches serve(),
        // which handles a single request per connection.
        return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    void route(const std::string& path, std::string rawResponse) {
        std::lock_guard<std::mutex> lock(mutex_);
        routes_[path] = std::move(rawResponse);
    }
    void hang(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        hanging_.push_back(path);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int hits(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A path that was never requested is inserted with a count of 0.
        return hits_[path];
    }

private:
    void run() {
        while (true) {
            pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            // Checked before accepting, so waiting clients cannot delay shutdown.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) serve(fd);
        }
    }

    // Takes over the descriptor: it is either closed after the reply or moved to held_.
    void serve(int fd) {
        std::string request;
        char buffer[4096];
        // A request may arrive in pieces, so reading goes on until the blank line that ends the
        // headers, or until the client closes or an error occurs.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        const size_t start = request.find(' ');
        // For "GET /same.json HTTP/1.1" start is 3 and end is 14, which gives the ten characters
        // of "/same.json". A malformed line gives an empty path.
        const size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
        const std::string path = end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);

        std::string reply;
        {
            // The reply is copied under the lock, which is released before sending, so a slow
            // client does not block hits() or route().
            std::lock_guard<std::mutex> lock(mutex_);
            ++hits_[path];
            for (const auto& h : hanging_) {
                if (h == path) {
                    // Returning without closing keeps the client waiting. Hanging paths are
                    // checked before routes and so win over them.
                    held_.push_back(fd);
                    return;
                }
            }
            auto it = routes_.find(path);
            reply = it != routes_.end() ? it->second : response(404, "Not Found", "", "text/plain");
        }
        size_t sent = 0;
        while (sent < reply.size()) {
            // May send only part of a large reply, hence the loop. MSG_NOSIGNAL turns a vanished
            // client into an error return instead of a SIGPIPE that would end the test process.
            const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, std::string> routes_;
    std::vector<std::string> hanging_;
    // Needs no lock in the destructor, which reads it only after the thread has been joined.
    std::vector<int> held_;
    std::map<std::string, int> hits_;
};

} // namespace kestro::test
