// Loopback throughput of the live reader. A child process writes pre-built
// packets into N streams as fast as it can; the parent receives them either
// through the plug-in's reader (one device stream each, frames to a host
// callback) or through a plain receive loop reading the same bytes (the
// limit). Reports MB/s, frames/s and the parent's CPU per mode.
//
//   media_throughput_bench [seconds per run] [frame bytes]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/halvex_models.h"
#include "driver/packet_builder.h"

using namespace packets;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kReply = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nX-Pad: 0123456789\r\n\r\n";

struct Listener {
    int fd = -1;
    unsigned short port = 0;
};

Listener Listen() {
    Listener l;
    l.fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(l.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l.fd, 128) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    socklen_t len = sizeof a;
    getsockname(l.fd, reinterpret_cast<sockaddr*>(&a), &len);
    l.port = ntohs(a.sin_port);
    return l;
}

// The sender side (child process): per listener, accept one client, skip its
// request, then write the pre-built packet block until the peer goes away.
[[noreturn]] void RunSenders(const std::vector<Listener>& listeners, const Bytes& block) {
    std::vector<std::thread> threads;
    for (const Listener& l : listeners) {
        threads.emplace_back([&l, &block] {
            const int fd = accept(l.fd, nullptr, nullptr);
            if (fd < 0) return;
            char buf[512];
            std::string req;
            while (req.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) return;
                req.append(buf, static_cast<size_t>(n));
            }
            send(fd, kReply.data(), kReply.size(), MSG_NOSIGNAL);
            while (send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
            }
            close(fd);
        });
    }
    for (auto& t : threads) t.join();
    _exit(0);
}

struct Counter {
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> frames{0};
};

void HALVEX_STDCALL OnVideo(void*, const void*, int32_t size, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t,
                            void* a) {
    auto* c = static_cast<Counter*>(a);
    c->bytes.fetch_add(static_cast<uint64_t>(size), std::memory_order_relaxed);
    c->frames.fetch_add(1, std::memory_order_relaxed);
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
    double mbps = 0;
    double fps = 0;
    double cpu = 0;  // parent CPU seconds per wall second
};

Result Run(int streams, bool plugin, double seconds, const Bytes& block, size_t frameBytes) {
    std::vector<Listener> listeners;
    for (int i = 0; i < streams; ++i) listeners.push_back(Listen());
    const pid_t child = fork();
    if (child == 0) RunSenders(listeners, block);
    for (const Listener& l : listeners) close(l.fd);

    Counter counter;
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<CHalvexQTV>> devices;
    std::vector<std::thread> plain;
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    if (plugin) {
        for (int i = 0; i < streams; ++i) {
            auto d = std::make_unique<CHalvexQTV>(i, "u", "p", 0, "127.0.0.1");
            d->SetVideoClbk(&OnVideo, &counter, nullptr);
            d->m_streamSettings[0].videoPort = listeners[i].port;
            d->streams[0].streamPath = "/bench";
            d->StartReader(0);
            devices.push_back(std::move(d));
        }
    } else {
        for (int i = 0; i < streams; ++i) {
            const unsigned short port = listeners[i].port;
            plain.emplace_back([port, &stop, &counter, frameBytes] {
                const int fd = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(port);
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
                const std::string req = "GET /bench HTTP/1.0\r\n\r\n";
                send(fd, req.data(), req.size(), MSG_NOSIGNAL);
                std::unique_ptr<uint8_t[]> buf(new uint8_t[3u * 1024u * 1024u]);
                uint64_t got = 0;
                while (!stop) {
                    const ssize_t n = recv(fd, buf.get(), 3u * 1024u * 1024u, 0);
                    if (n <= 0) break;
                    got += static_cast<uint64_t>(n);
                    counter.bytes.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
                }
                counter.frames.fetch_add(got / frameBytes, std::memory_order_relaxed);
                close(fd);
            });
        }
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const uint64_t bytes = counter.bytes.load();
    const uint64_t frames = plugin ? counter.frames.load() : bytes / (frameBytes + 40);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    stop = true;
    for (auto& d : devices) {
        d->SetToDisconnect(0);
        d->Disconnect(0);
    }
    devices.clear();
    kill(child, SIGTERM);
    for (auto& t : plain) t.join();
    waitpid(child, nullptr, 0);
    return Result{bytes / wall / 1e6, frames / wall, cpu / wall};
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const size_t frameBytes = argc > 2 ? static_cast<size_t>(std::atol(argv[2])) : 64 * 1024;
    // A block of 25 frames with one key frame (codec header and a display-size item).
    Bytes block;
    for (int i = 0; i < 25; ++i) {
        Append(block, Video(Filled(frameBytes, static_cast<uint8_t>(i)), i == 0, 40000u * i,
                            i == 0 ? ExtensionBlock({DisplaySize(1920, 1080)}) : Bytes(), 1920, 1080, "h264"));
    }
    std::printf("frame payload %zu bytes, %.1f s per run\n", frameBytes, seconds);
    std::printf("%7s  %14s %12s %9s  %14s %9s  %6s\n", "streams", "reader MB/s", "frames/s", "CPU", "plain MB/s",
                "CPU", "ratio");
    for (int streams : {1, 16, 64}) {
        const Result r = Run(streams, true, seconds, block, frameBytes);
        const Result p = Run(streams, false, seconds, block, frameBytes);
        std::printf("%7d  %14.1f %12.0f %8.0f%%  %14.1f %8.0f%%  %6.2f\n", streams, r.mbps, r.fps, r.cpu * 100,
                    p.mbps, p.cpu * 100, p.mbps > 0 ? r.mbps / p.mbps : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
