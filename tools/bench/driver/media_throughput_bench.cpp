// The live reader against a plain receive loop on the same bytes, over loopback.
// A child process writes pre-built packets into N streams; the parent receives them
// either through the plug-in's reader (one device stream each, every frame handed to
// a host video callback) or through a plain receive loop into a 3 MB buffer.
//
//   media_throughput_bench [seconds per run] [frame bytes] [rounds]
//       as fast as the sender can write: MB/s, frames/s, CPU and CPU per byte of both
//       sides at 1, 16 and 64 streams; the sides alternate (round r runs the reader
//       first when r is even, the plain loop first when it is odd).
//   media_throughput_bench paced [seconds per run] [frame bytes] [streams...]
//       25 frames per second per stream (one key frame of 4 x frame bytes per 25):
//       CPU per stream per second and resident memory per live stream of both sides.
// Paced runs go in a process of their own (the resident figure); throughput runs share
// the benchmark's process (see RunIsolated).
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/halvex_models.h"
#include "driver/packet_builder.h"

using namespace packets;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kPlainBuffer = 3u * 1024u * 1024u;
constexpr double kWarmUpSeconds = 0.5;
constexpr int kFramesPerBlock = 25;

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

// The block a stream repeats: 25 frames, the first a key frame (codec header and a
// display-size item). `packetEnds` receives the end offset of every packet.
Bytes BuildBlock(size_t frameBytes, size_t keyFrameBytes, std::vector<size_t>* packetEnds) {
    Bytes block;
    for (int i = 0; i < kFramesPerBlock; ++i) {
        const bool key = i == 0;
        Append(block, Video(Filled(key ? keyFrameBytes : frameBytes, static_cast<uint8_t>(i)), key, 40000u * i,
                            key ? ExtensionBlock({DisplaySize(1920, 1080)}) : Bytes(), 1920, 1080, "h264"));
        packetEnds->push_back(block.size());
    }
    return block;
}

bool SendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The sender side (child process): per listener, accept one client, skip its request,
// then write the block until the peer goes away: as fast as possible, or one packet
// every 40 ms (streams started a little apart, as cameras are).
[[noreturn]] void RunSenders(const std::vector<Listener>& listeners, const Bytes& block,
                             const std::vector<size_t>& packetEnds, bool paced) {
    std::vector<std::thread> threads;
    for (size_t s = 0; s < listeners.size(); ++s) {
        threads.emplace_back([&, s] {
            const int fd = accept(listeners[s].fd, nullptr, nullptr);
            if (fd < 0) return;
            char buf[512];
            std::string req;
            while (req.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) return;
                req.append(buf, static_cast<size_t>(n));
            }
            SendAll(fd, reinterpret_cast<const uint8_t*>(kReply.data()), kReply.size());
            if (!paced) {
                while (SendAll(fd, block.data(), block.size())) {
                }
            } else {
                const auto period = std::chrono::microseconds(40000);
                auto next = Clock::now() + period * s / listeners.size();
                for (bool ok = true; ok;) {
                    size_t start = 0;
                    for (size_t end : packetEnds) {
                        std::this_thread::sleep_until(next);
                        next += period;
                        if (!(ok = SendAll(fd, block.data() + start, end - start))) break;
                        start = end;
                    }
                }
            }
            close(fd);
        });
    }
    for (auto& t : threads) t.join();
    _exit(0);
}

// One per stream, on its own cache line, written only by the stream's thread.
struct alignas(64) StreamCounter {
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> frames{0};
    void Add(uint64_t n, uint64_t f) {
        bytes.store(bytes.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
        frames.store(frames.load(std::memory_order_relaxed) + f, std::memory_order_relaxed);
    }
};

void HALVEX_STDCALL OnVideo(void*, const void*, int32_t size, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t,
                            void* a) {
    static_cast<StreamCounter*>(a)->Add(static_cast<uint64_t>(size), 1);
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ResidentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    const int n = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return n == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0;
}

struct Result {
    double bytes = 0;   // payload bytes (reader) or stream bytes (plain loop)
    double frames = 0;
    double wall = 0;
    double cpu = 0;     // parent CPU seconds
    double resident = 0;  // resident bytes per stream at the end of the run
    void operator+=(const Result& o) {
        bytes += o.bytes;
        frames += o.frames;
        wall += o.wall;
        cpu += o.cpu;
        resident += o.resident;
    }
};

// The plain side: connect, ask, then receive into a 3 MB buffer until stopped.
void PlainLoop(unsigned short port, const std::atomic<bool>& stop, StreamCounter& counter) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    const std::string req = "GET /bench HTTP/1.0\r\n\r\n";
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::unique_ptr<uint8_t[]> buf(new uint8_t[kPlainBuffer]);
    while (!stop.load(std::memory_order_relaxed)) {
        const ssize_t n = recv(fd, buf.get(), kPlainBuffer, 0);
        if (n <= 0) break;
        counter.Add(static_cast<uint64_t>(n), 0);
    }
    close(fd);
}

Result Run(int streams, bool plugin, double seconds, const Bytes& block, const std::vector<size_t>& packetEnds,
           bool paced) {
    std::vector<Listener> listeners;
    for (int i = 0; i < streams; ++i) listeners.push_back(Listen());
    const pid_t child = fork();
    if (child == 0) RunSenders(listeners, block, packetEnds, paced);
    for (const Listener& l : listeners) close(l.fd);

    malloc_trim(0);
    const double resident0 = ResidentBytes();
    std::vector<StreamCounter> counters(static_cast<size_t>(streams));
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<CHalvexQTV>> devices;
    std::vector<std::thread> plain;
    if (plugin) {
        for (int i = 0; i < streams; ++i) {
            auto d = std::make_unique<CHalvexQTV>(i, "u", "p", 0, "127.0.0.1");
            d->SetVideoClbk(&OnVideo, &counters[static_cast<size_t>(i)], nullptr);
            d->m_streamSettings[0].videoPort = listeners[static_cast<size_t>(i)].port;
            d->streams[0].streamPath = "/bench";
            if (!d->StartReader(0)) {
                std::fprintf(stderr, "reader %d did not start\n", i);
                std::exit(1);
            }
            devices.push_back(std::move(d));
        }
    } else {
        for (int i = 0; i < streams; ++i) {
            plain.emplace_back(PlainLoop, listeners[static_cast<size_t>(i)].port, std::cref(stop),
                               std::ref(counters[static_cast<size_t>(i)]));
        }
    }
    auto total = [&] {
        Result r;
        for (const StreamCounter& c : counters) {
            r.bytes += static_cast<double>(c.bytes.load(std::memory_order_relaxed));
            r.frames += static_cast<double>(c.frames.load(std::memory_order_relaxed));
        }
        return r;
    };
    // Connections, handshakes and thread starts stay out of the figures.
    std::this_thread::sleep_for(std::chrono::duration<double>(paced ? 1.0 : kWarmUpSeconds));
    const Result start = total();
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    Result r = total();
    r.cpu = CpuSeconds() - cpu0;
    r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    r.resident = (ResidentBytes() - resident0) / streams;
    r.bytes -= start.bytes;
    r.frames -= start.frames;
    stop = true;
    for (auto& d : devices) {
        d->SetToDisconnect(0);
        d->Disconnect(0);
    }
    devices.clear();
    kill(child, SIGTERM);
    for (auto& t : plain) t.join();
    waitpid(child, nullptr, 0);
    return r;
}

// A run in a process of its own, so it starts with no memory an earlier run left to the
// allocator (the resident figure would miss it). Throughput runs do not use it: there
// the plain loop's CPU per byte at 16 and 64 streams doubles in a fresh process (its
// 3 MB buffers are then new mappings each), which would flatter the reader.
Result RunIsolated(int streams, bool plugin, double seconds, const Bytes& block, const std::vector<size_t>& packetEnds,
                   bool paced) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Result r = Run(streams, plugin, seconds, block, packetEnds, paced);
        const bool ok = write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    Result r;
    const bool ok = read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    if (!ok) {
        std::fprintf(stderr, "run of %d streams failed\n", streams);
        std::exit(1);
    }
    return r;
}

int Throughput(double seconds, size_t frameBytes, int rounds) {
    std::vector<size_t> ends;
    const Bytes block = BuildBlock(frameBytes, frameBytes, &ends);
    const double framesPerByte = static_cast<double>(kFramesPerBlock) / static_cast<double>(block.size());
    const double payloadShare = static_cast<double>(kFramesPerBlock * frameBytes) / static_cast<double>(block.size());
    std::printf("throughput: frame payload %zu bytes, %.1f s per run, %d rounds per side\n", frameBytes, seconds,
                rounds);
    std::printf("%7s  %10s %11s %6s %8s  %10s %6s %8s  %6s %7s\n", "streams", "reader MB/s", "frames/s", "CPU",
                "ns/KB", "plain MB/s", "CPU", "ns/KB", "MB/s", "CPU/B");
    for (int streams : {1, 16, 64}) {
        Result reader, loop;
        for (int round = 0; round < rounds; ++round) {
            const bool readerFirst = round % 2 == 0;
            for (int side = 0; side < 2; ++side) {
                const bool plugin = (side == 0) == readerFirst;
                (plugin ? reader : loop) += Run(streams, plugin, seconds, block, ends, false);
            }
        }
        // The plain loop counts stream bytes: its payload is their payload share.
        loop.frames = loop.bytes * framesPerByte;
        loop.bytes *= payloadShare;
        const double rMBs = reader.bytes / reader.wall / 1e6, pMBs = loop.bytes / loop.wall / 1e6;
        const double rNsKB = reader.cpu / reader.bytes * 1e9 * 1024, pNsKB = loop.cpu / loop.bytes * 1e9 * 1024;
        std::printf("%7d  %10.0f %11.0f %5.0f%% %8.1f  %10.0f %5.0f%% %8.1f  %6.2f %7.2f\n", streams, rMBs,
                    reader.frames / reader.wall, reader.cpu / reader.wall * 100, rNsKB, pMBs,
                    loop.cpu / loop.wall * 100, pNsKB, pMBs > 0 ? rMBs / pMBs : 0.0, pNsKB > 0 ? rNsKB / pNsKB : 0.0);
        std::fflush(stdout);
    }
    std::printf("ratios: reader / plain loop (MB/s: at least 0.95 wanted; CPU per byte: at most 1.15 at 64 KB, "
                "1.3 at 2 KB)\n");
    return 0;
}

int Paced(double seconds, size_t frameBytes, const std::vector<int>& streamCounts) {
    std::vector<size_t> ends;
    const Bytes block = BuildBlock(frameBytes, 4 * frameBytes, &ends);
    std::printf("paced: 25 frames/s per stream, frames of %zu bytes, key frames of %zu, %.1f s per run\n", frameBytes,
                4 * frameBytes, seconds);
    std::printf("%7s  %10s %13s %12s  %13s %12s\n", "streams", "frames/s", "reader CPU", "resident",
                "plain CPU", "resident");
    std::printf("%7s  %10s %13s %12s  %13s %12s\n", "", "per stream", "ms/stream/s", "MB/stream", "ms/stream/s",
                "MB/stream");
    int round = 0;
    for (int streams : streamCounts) {
        Result reader, loop;
        // Alternate which side runs first.
        for (int side = 0; side < 2; ++side) {
            const bool plugin = (side == 0) == (round % 2 == 0);
            (plugin ? reader : loop) = RunIsolated(streams, plugin, seconds, block, ends, true);
        }
        ++round;
        std::printf("%7d  %10.1f %13.2f %12.2f  %13.2f %12.2f\n", streams, reader.frames / reader.wall / streams,
                    reader.cpu / reader.wall / streams * 1e3, reader.resident / 1048576.0,
                    loop.cpu / loop.wall / streams * 1e3, loop.resident / 1048576.0);
        std::fflush(stdout);
    }
    std::printf("resident: growth of the process per live stream (device object, thread, buffers); "
                "at most 1.5 MB wanted\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    int a = 1;
    const bool paced = argc > 1 && std::strcmp(argv[1], "paced") == 0;
    if (paced) ++a;
    const double seconds = argc > a ? std::atof(argv[a]) : (paced ? 4.0 : 3.0);
    const size_t frameBytes =
        argc > a + 1 ? static_cast<size_t>(std::atol(argv[a + 1])) : (paced ? 32 * 1024 : 64 * 1024);
    if (seconds <= 0 || frameBytes < 6 || frameBytes > (paced ? 3145728 / 4 : 3145728)) {
        std::fprintf(stderr, "usage: media_throughput_bench [paced] [seconds] [frame bytes] [...]\n");
        return 2;
    }
    if (paced) {
        std::vector<int> counts;
        for (int i = a + 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
        if (counts.empty()) counts = {16, 64};
        return Paced(seconds, frameBytes, counts);
    }
    const int rounds = argc > a + 2 ? std::max(1, std::atoi(argv[a + 2])) : 2;
    return Throughput(seconds, frameBytes, rounds);
}
