/*
 * Plays the server side of the client tests on a real TCP socket, so that the proxy's own
 * transport runs against it. The constructor binds the socket and starts one thread, in which Run
 * accepts a connection, Serve acts out one reply on it, and the connection is closed before the
 * next accept. The test's thread scripts replies and reads recordings under the mutex the serving
 * thread also takes, while the stop flag and the connection count are atomics. A reply must be
 * pushed before the call it is meant for, because it is chosen before any request byte is read.
 */
#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace wsc_test {
namespace {

// Waits until fd is readable or the peer stops; false on stop or time-out.
bool wait_readable(int fd, const std::atomic<bool>& stop, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!stop.load()) {
        struct pollfd p = {fd, POLLIN, 0};
        // Polling in slices of 50 ms lets a stop take effect soon even under a very long time-out.
        // An interrupted poll counts as an empty slice.
        int r = ::poll(&p, 1, 50);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return false;
}

void send_all(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; a SIGPIPE would
        // by default end the whole test process. After a partial send the loop goes on from off.
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

}  // namespace

std::string PeerRequest::header(const std::string& name) const {
    size_t pos = 0;
    // The search starts behind the first CRLF, so the request line is not taken for a header.
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        size_t colon = head.find(':', pos);
        size_t eol = head.find("\r\n", pos);
        // A colon beyond the end of this line belongs to a later one, so the line is passed over.
        if (colon == std::string::npos || (eol != std::string::npos && colon > eol)) continue;
        if (colon - pos == name.size() && !strncasecmp(head.c_str() + pos, name.c_str(), name.size())) {
            size_t v = colon + 1;
            while (v < head.size() && head[v] == ' ') ++v;
            // The last header line has no CRLF because Serve cuts the head before the blank line;
            // its value runs to the end of head.
            return head.substr(v, (eol == std::string::npos ? head.size() : eol) - v);
        }
    }
    return "";
}

LoopbackPeer::LoopbackPeer() {
    fallback_.raw = SoapResponse("");
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket");
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one, and getsockname below reads it
    // back for url().
    if (::bind(listen_fd_, reinterpret_cast<struct sockaddr*>(&a), sizeof a) || ::listen(listen_fd_, 16))
        throw std::runtime_error("bind/listen");
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<struct sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because Run uses the listening socket at once and Serve may need the fallback.
    thread_ = std::thread([this] { Run(); });
}

LoopbackPeer::~LoopbackPeer() {
    // The order matters: the thread must have ended before the descriptor it polls is closed.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
}

void LoopbackPeer::Push(PeerReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.push_back(std::move(reply));
}

void LoopbackPeer::PushSoap(const std::string& body_content, int status) {
    PeerReply r;
    r.raw = SoapResponse(body_content, status);
    Push(r);
}

void LoopbackPeer::SetFallback(PeerReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(reply);
}

std::string LoopbackPeer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/device_ws/"; }

std::vector<PeerRequest> LoopbackPeer::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool LoopbackPeer::WaitRequests(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

std::string LoopbackPeer::Envelope(const std::string& body_content) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns1=\"urn:halvex:device_ws\">"
           "<SOAP-ENV:Body>" +
           body_content + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The extra text must be empty or whole header lines that each end in CRLF, since the CRLF added
// after it closes the head.
std::string LoopbackPeer::SoapResponse(const std::string& body_content, int status, const std::string& extra) {
    std::string body = Envelope(body_content);
    std::string reason = status == 200 ? "OK" : status == 500 ? "Internal Server Error" : "Error";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

void LoopbackPeer::Run() {
    while (!stop_.load()) {
        // 1 << 30 ms is about twelve days, so in practice this wait ends with a connection or a
        // stop.
        if (!wait_readable(listen_fd_, stop_, 1 << 30)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        Serve(fd);
        ::close(fd);
    }
}

void LoopbackPeer::Serve(int fd) {
    PeerReply reply;
    {
        // The reply is taken out under the lock and acted out without it, so a stalled or held
        // connection does not block Push() or requests().
        std::lock_guard<std::mutex> lock(mutex_);
        if (!script_.empty()) {
            reply = script_.front();
            script_.pop_front();
        } else {
            reply = fallback_;
        }
    }
    if (reply.close_at_once) {
        struct linger l = {1, 0};  // reset: the client's writes fail at once
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        // Run's close sends the reset. The connection is counted and its scripted reply used up,
        // but no request is recorded.
        return;
    }
    if (reply.fin_then_reset) {
        char head[1024];
        if (wait_readable(fd, stop_, 10000)) (void)::recv(fd, head, sizeof head, 0);
        ::shutdown(fd, SHUT_WR);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return;  // closed with unread data: a reset
    }
    std::string data;
    size_t head_end = std::string::npos;
    size_t need = 0;
    char buf[65536];
    while (true) {
        if (!wait_readable(fd, stop_, 10000)) return;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        data.append(buf, static_cast<size_t>(n));
        // A head of 200 bytes with Content-Length 50 gives need = 200 + 4 + 50 = 254. Without that
        // header strtoul reads an empty string as 0, and the request ends with its head.
        if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
            PeerRequest tmp;
            tmp.head = data.substr(0, head_end);
            need = head_end + 4 + std::strtoul(tmp.header("Content-Length").c_str(), nullptr, 10);
        }
        if (head_end != std::string::npos && data.size() >= need) break;
    }
    PeerRequest req;
    req.head = data.substr(0, head_end);
    req.body = data.substr(head_end + 4);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(req);
    }
    // Waiters wake before the answer goes out, so WaitRequests() can return while the client is
    // still waiting in its call.
    cv_.notify_all();
    if (reply.close_after_request) return;
    if (reply.hold) {
        while (wait_readable(fd, stop_, 1 << 30)) {
            if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
        }
        return;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.stall_ms);
    // Sleeping in short steps keeps a long stall from delaying the destructor's join.
    while (!stop_.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    send_all(fd, reply.raw);
}

}  // namespace wsc_test
