// A scripted plain-HTTP peer on 127.0.0.1 for client tests: one thread accepts
// connections one after another, records each request exactly as it arrived and
// answers with the next scripted reply (or behaves as the reply says).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wsc_test {

struct PeerReply {
    std::string raw;                 // bytes to send back (a whole HTTP response)
    int stall_ms = 0;                // wait this long after the request before answering
    bool close_at_once = false;      // reset right after accepting, read nothing
    bool fin_then_reset = false;     // read a little, close our side (FIN), then reset
                                     // while the client still writes (its writes get EPIPE)
    bool close_after_request = false;  // read the request, then close without an answer
    bool hold = false;               // read the request, then keep the connection open
                                     // until the client goes away or the peer stops
};

struct PeerRequest {
    std::string head;  // request line and header lines, up to the blank line
    std::string body;
    std::string header(const std::string& name) const;  // value of a header ("" when absent)
};

class LoopbackPeer {
public:
    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // The next connections get these replies in order; once they are used up, each
    // connection gets `fallback` (an empty 200 reply unless set).
    void Push(PeerReply reply);
    void PushSoap(const std::string& body_content, int status = 200);
    void SetFallback(PeerReply reply);

    std::string url() const;  // "http://127.0.0.1:<port>/device_ws/"
    unsigned short port() const { return port_; }

    std::vector<PeerRequest> requests();
    size_t connections() const { return connections_.load(); }
    // Waits until `n` requests were recorded.
    bool WaitRequests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // A whole HTTP response carrying a SOAP envelope whose Body holds `body_content`.
    static std::string SoapResponse(const std::string& body_content, int status = 200,
                                    const std::string& extra_headers = "");
    static std::string Envelope(const std::string& body_content);

private:
    void Run();
    void Serve(int fd);

    int listen_fd_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> connections_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<PeerReply> script_;
    PeerReply fallback_;
    std::vector<PeerRequest> requests_;
    std::thread thread_;
};

}  // namespace wsc_test
