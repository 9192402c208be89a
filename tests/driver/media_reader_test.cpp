// The live reader and the export step on real sockets against a small local
// server: handshake, delivery to the host callbacks, stop latency in every
// state of a reader.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/halvex_models.h"
#include "driver/packet_builder.h"
#include "support/timing_bounds.h"
#include "support/lock_probe.h"

using namespace packets;
using halvex_test::FreeForOthers;
using Clock = std::chrono::steady_clock;

namespace {

// A stop wakes the reader through its socket: a disconnect or abort returns at once.
using halvex_test::kPromptMs;

const std::string kReply = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nX-Pad: 0123456789\r\n\r\n";

// Accepts one connection, reads the request and hands the socket to a script.
class MediaServer {
public:
    explicit MediaServer(std::function<void(int fd)> script, int backlog = 4) : script_(std::move(script)) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listen_, backlog);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    void Serve() {
        thread_ = std::thread([this] {
            pollfd p{listen_, POLLIN, 0};
            while (!done_ && poll(&p, 1, 50) == 0) {
            }
            if (done_) return;
            const int fd = accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            std::string req;
            char c;
            while (req.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) req += c;
            {
                std::lock_guard<std::mutex> l(m_);
                request_ = req;
            }
            script_(fd);
            close(fd);
        });
    }
    ~MediaServer() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        close(listen_);
    }
    unsigned short port() const { return port_; }
    int listenFd() const { return listen_; }
    std::string request() {
        std::lock_guard<std::mutex> l(m_);
        return request_;
    }
    std::atomic<bool> done_{false};

private:
    std::function<void(int)> script_;
    int listen_ = -1;
    unsigned short port_ = 0;
    std::thread thread_;
    std::mutex m_;
    std::string request_;
};

void Send(int fd, const Bytes& b) { send(fd, b.data(), b.size(), MSG_NOSIGNAL); }
void Send(int fd, const std::string& s) { send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

// Waits until the peer closes (the reader ended) or the flag is set.
void HoldOpen(int fd, const std::atomic<bool>& done) {
    char c;
    while (!done) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && recv(fd, &c, 1, 0) <= 0) return;
    }
}

// A device's script: the reply header, a key frame, then `more`; then it holds the
// connection open until the reader closes it or `done` is set (or closes it at once).
std::function<void(int)> KeyFrameThen(Bytes more, const std::atomic<bool>& done, bool holdOpen = true) {
    return [more = std::move(more), &done, holdOpen](int fd) {
        Send(fd, kReply);
        Bytes all = Video(Filled(100, 1), true, 1000);
        Append(all, more);
        Send(fd, all);
        if (holdOpen) HoldOpen(fd, done);
    };
}

// The packets one after the other.
Bytes Concat(std::initializer_list<Bytes> packets) {
    Bytes all;
    for (const Bytes& p : packets) Append(all, p);
    return all;
}

class FixedClock : public halvex::framework::FrameworkClock {
public:
    uint64_t FileTimeNow() override { return now.load(); }
    std::atomic<uint64_t> now{133000000000000000ull};
};

struct Host {
    struct Video {
        int size;
        uint64_t time;
        FrameInfo info;
        bool hadParams;
        int regions;
        int stream;
    };
    std::mutex m;
    std::vector<Video> video;
    std::vector<std::pair<int, int>> audio;  // codec, size
    std::vector<int> metadataKinds;
    int ctxB = 0;

    static void HALVEX_STDCALL OnVideo(void* b, const void*, int32_t size, int32_t, uint32_t lo, uint32_t hi,
                                       FrameInfo* info, int32_t stream, void* a) {
        Host* h = static_cast<Host*>(a);
        EXPECT_EQ(b, &h->ctxB);
        std::lock_guard<std::mutex> l(h->m);
        h->video.push_back({size, (uint64_t{hi} << 32) | lo, *info, info->parameterBlocks != nullptr,
                            info->regions ? info->regions->count : 0, stream});
    }
    static void HALVEX_STDCALL OnAudio(void*, const void*, int32_t size, uint32_t, uint32_t, int32_t,
                                       AudioInfo* info, void* a) {
        Host* h = static_cast<Host*>(a);
        std::lock_guard<std::mutex> l(h->m);
        h->audio.emplace_back(info->codec, size);
    }
    static void HALVEX_STDCALL OnMeta(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t kind,
                                      void* a) {
        Host* h = static_cast<Host*>(a);
        std::lock_guard<std::mutex> l(h->m);
        h->metadataKinds.push_back(kind);
    }
    void Attach(CHalvexBase& d) {
        d.SetVideoClbk(&OnVideo, this, &ctxB);
        d.SetAudioClbk(&OnAudio, this, &ctxB);
        d.SetMetaDataClbk(&OnMeta, this, &ctxB);
    }
    size_t Frames() {
        std::lock_guard<std::mutex> l(m);
        return video.size();
    }
};

class ReaderTest : public ::testing::Test {
protected:
    void Start(unsigned short port, unsigned idx = 0) {
        device.m_streamSettings[idx].videoPort = port;
        device.streams[idx].streamPath = "/live/" + std::to_string(idx);
        device.streams[idx].stopRequested = false;
        device.m_clock = &clock;
        host.Attach(device);
        ASSERT_TRUE(device.StartReader(idx));
    }
    template <typename Pred>
    bool WaitUntil(Pred pred, int ms = 3000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pred();
    }
    // Disconnect as the host's export does it: the stop flag first, then the rest.
    long DisconnectMs(unsigned idx = 0) {
        const auto t0 = Clock::now();
        device.HostDisconnect(idx);
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    }
    FixedClock clock;
    Host host;
    CHalvexQTV device{42, "user", "pass", 0, "127.0.0.1"};
};

}  // namespace

TEST_F(ReaderTest, DeliversEveryPacketKindAndEndsOnBadMagic) {
    std::atomic<bool> sendBad{false};
    MediaServer server([&](int fd) {
        Send(fd, kReply);
        Bytes all;
        Append(all, Video(Filled(1000, 1), true, 5000000, ExtensionBlock({DisplaySize(1920, 1080),
                                                                          Regions(15, {{1, 2, 3, 4}})}),
                          1280, 720, "h264"));
        Append(all, Params(Filled(4, 1), Filled(4, 2), Filled(4, 3)));
        Append(all, Video(Filled(500, 2), false, 5040000));
        Append(all, Audio(Filled(160, 3), "g711"));
        Append(all, Audio(Filled(160, 3), "mp3"));  // not in the table: dropped
        Append(all, Metadata("<md/>", 0));
        Append(all, Metadata("<md/>", 5));         // kind 5: dropped
        Append(all, Metadata("<md/>", 1, "abc"));  // no tag: dropped
        Append(all, Video(Filled(300, 3), false, 5080000));
        Send(fd, all);
        while (!sendBad) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Send(fd, Header(1, 0, 10, 0, 0, 0xDEADBEEF));
        HoldOpen(fd, sendBad);
    });
    server.Serve();
    Start(server.port());
    ASSERT_TRUE(WaitUntil([&] { return host.Frames() == 3; }));
    EXPECT_EQ(device.IsConnected(0), 1);
    EXPECT_EQ(server.request(), "GET /live/0 HTTP/1.0\r\nKeep-Alive: timeout=30\r\n\r\n");
    {
        std::lock_guard<std::mutex> l(host.m);
        const auto& v = host.video;
        EXPECT_EQ(v[0].size, 1000);
        EXPECT_EQ(v[0].info.frameType, 1);
        EXPECT_EQ(v[0].info.codec, 6);
        EXPECT_EQ(v[0].info.width, 1280);
        EXPECT_EQ(v[0].info.height, 720);
        EXPECT_EQ(v[0].info.displayWidth, 1920);
        EXPECT_EQ(v[0].regions, 1);
        EXPECT_FALSE(v[0].hadParams);
        EXPECT_EQ(v[1].info.frameType, 0);
        EXPECT_TRUE(v[1].hadParams);  // the parameter blocks ride on the next frame only
        EXPECT_FALSE(v[2].hadParams);
        EXPECT_EQ(v[1].info.displayWidth, 1920);  // the display size persists
        EXPECT_EQ(v[1].regions, 0);
        EXPECT_EQ(v[2].info.codec, 6);
        // Timestamps: the first frame takes the host clock, later ones keep the offset.
        EXPECT_EQ(v[0].time, clock.now.load());
        EXPECT_EQ(v[1].time, clock.now.load() + 400000);
        EXPECT_EQ(v[2].time, clock.now.load() + 800000);
        ASSERT_EQ(host.audio.size(), 1u);
        EXPECT_EQ(host.audio[0], std::make_pair(16, 160));
        ASSERT_EQ(host.metadataKinds.size(), 1u);
        EXPECT_EQ(host.metadataKinds[0], 2);
    }
    EXPECT_EQ(device.m_streamSettings[0].width, 1280);
    sendBad = true;
    EXPECT_TRUE(WaitUntil([&] { return device.IsConnected(0) == 0; }));
    EXPECT_LT(DisconnectMs(), kPromptMs);
}

// The host registers and clears its callbacks while frames flow: each call goes through
// the function and user values of one registration, never through a cleared function
// (the thread sanitizer build sees the race on the record otherwise).
TEST_F(ReaderTest, CallbacksChangedWhileFramesFlow) {
    std::atomic<bool> done{false};
    MediaServer server([&](int fd) {
        Send(fd, kReply);
        Bytes burst;
        for (int i = 0; i < 20; ++i) {
            Append(burst, Video(Filled(200, 1), i == 0, 5000000 + i * 40000));
            Append(burst, Audio(Filled(160, 3), "g711"));
            Append(burst, Metadata("<md/>", 0));
        }
        while (!done) {
            Send(fd, burst);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    server.Serve();
    Start(server.port());
    ASSERT_TRUE(WaitUntil([&] { return host.Frames() > 0; }));
    for (int i = 0; i < 2000; ++i) {
        if (i % 2 == 0) {
            device.SetVideoClbk(nullptr, nullptr, nullptr);
            device.SetAudioClbk(nullptr, nullptr, nullptr);
            device.SetMetaDataClbk(nullptr, nullptr, nullptr);
        } else {
            host.Attach(device);  // OnVideo checks that its two user values belong together
        }
        if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(device.IsConnected(0), 1);
    done = true;
    EXPECT_LT(DisconnectMs(), kPromptMs);
}

TEST_F(ReaderTest, ReplyHeaderTable) {
    struct Case {
        const char* name;
        std::string reply;
        bool accepted;
    } cases[] = {
        {"normal", kReply, true},
        {"octet-stream in another header",
         "HTTP/1.0 200 OK\r\nX-Kind: octet-stream\r\nContent-Type: video/x\r\nX-Pad: 0123\r\n\r\n", true},
        {"shorter than 60 bytes", "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n", false},
        {"no octet-stream", "HTTP/1.0 200 OK\r\nContent-Type: video/x-unknown\r\nX-Pad: 01234567890123456789\r\n\r\n",
         false},
        {"not terminated", "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n" + std::string(2000, 'x'),
         false},
    };
    for (const Case& c : cases) {
        CHalvexQTV dev(3, "u", "p", 0, "127.0.0.1");
        Host h;
        h.Attach(dev);
        std::atomic<bool> done{false};
        MediaServer server([&](int fd) {
            Send(fd, c.reply);
            Send(fd, Video(Filled(10, 1), true));
            HoldOpen(fd, done);
        });
        server.Serve();
        dev.m_streamSettings[1].videoPort = server.port();
        dev.streams[1].streamPath = "/s";
        ASSERT_TRUE(dev.StartReader(1));
        const bool delivered = WaitUntil([&] { return h.Frames() == 1; }, c.accepted ? 3000 : 500);
        EXPECT_EQ(delivered, c.accepted) << c.name;
        done = true;
        dev.HostDisconnect(1);
        EXPECT_EQ(dev.IsConnected(1), 0) << c.name;
    }
}

TEST_F(ReaderTest, DisconnectWhileWaitingForTheReplyHeader) {
    std::atomic<bool> done{false};
    MediaServer server([&](int fd) { HoldOpen(fd, done); });
    server.Serve();
    Start(server.port());
    ASSERT_TRUE(WaitUntil([&] { return !server.request().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LT(DisconnectMs(), kPromptMs);
    done = true;
}

TEST_F(ReaderTest, DisconnectWhileBlockedInReceive) {
    std::atomic<bool> done{false};
    MediaServer server([&](int fd) {
        Send(fd, kReply);
        Send(fd, Video(Filled(10, 1), true));
        Send(fd, Header(1, 0, 1000, 0, 0));  // a packet whose payload never comes
        HoldOpen(fd, done);
    });
    server.Serve();
    Start(server.port());
    ASSERT_TRUE(WaitUntil([&] { return host.Frames() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(device.IsConnected(0), 1);
    EXPECT_LT(DisconnectMs(), kPromptMs);
    EXPECT_EQ(device.IsConnected(0), 0);
    done = true;
}

TEST_F(ReaderTest, DisconnectWhileConnecting) {
    // A listener that never accepts and whose queue is full leaves a connect hanging.
    MediaServer server([](int) {}, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(server.port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(s);
    }
    Start(server.port());
    // The reader publishes its socket before connecting (a busy machine may take a while
    // to run it at all); then it waits in the connect.
    ASSERT_TRUE(WaitUntil([&] { return device.streams[0].liveSocket.load() >= 0; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_GE(device.streams[0].liveSocket.load(), 0);  // still connecting
    EXPECT_LT(DisconnectMs(), kPromptMs);
    EXPECT_EQ(device.streams[0].liveSocket.load(), -1);
    for (int s : fillers) close(s);
}

TEST_F(ReaderTest, StreamPathWithLineBreakIsNotSent) {
    std::atomic<bool> done{false};
    MediaServer server([&](int fd) { HoldOpen(fd, done); });
    server.Serve();
    device.m_streamSettings[0].videoPort = server.port();
    device.streams[0].streamPath = "/x HTTP/1.0\r\nCookie: y";
    ASSERT_TRUE(device.StartReader(0));
    device.streams[0].reader.Join();
    EXPECT_EQ(server.request(), "");
    EXPECT_EQ(device.IsConnected(0), 0);
    done = true;
}

// Every packet an export carries is handed on and the export goes on: a video frame gives
// 12, parameter blocks, audio and metadata 13 (each to its import callback; parameter
// blocks ride on the next frame as in a live stream), both keeping the connection for the
// next step; the end marker gives 0 and a packet type an export does not carry 7, both
// closing it.
TEST_F(ReaderTest, ExportStepsHandOnEveryPacketAndGoOn) {
    struct Case {
        const char* name;
        Bytes between;  // between a key frame and a second frame
        std::vector<int> results;
        int audio, metadata;
        bool secondFrameHasBlocks;
    } cases[] = {
        {"video only", {}, {12, 12, 0}, 0, 0, false},
        {"audio", Audio(Filled(80, 2), "g711"), {12, 13, 12, 0}, 1, 0, false},
        {"audio of an unknown codec is dropped", Audio(Filled(80, 2), "mp3"), {12, 13, 12, 0}, 0, 0, false},
        {"metadata", Metadata("<m/>", 1), {12, 13, 12, 0}, 0, 1, false},
        {"metadata without its tag is dropped", Metadata("<m/>", 1, "abc"), {12, 13, 12, 0}, 0, 0, false},
        {"parameter blocks", Params(Filled(2, 0xB1), Filled(3, 0xB2), Filled(4, 0xB3)), {12, 13, 12, 0}, 0, 0, true},
        {"all three",
         Concat({Params(Filled(2, 0xB1), Filled(3, 0xB2), Filled(4, 0xB3)), Audio(Filled(80, 2), "g711"),
                 Metadata("<m/>", 0)}),
         {12, 13, 13, 13, 12, 0}, 1, 1, true},
        {"a packet type an export does not carry", Header(4, 0, 0, 0, 0), {12, 7}, 0, 0, false},
        // An empty frame is skipped; parameter blocks before it wait for the next frame.
        {"an empty frame", Video({}, false, 1500), {12, 13, 12, 0}, 0, 0, false},
        {"an empty frame after parameter blocks",
         Concat({Params(Filled(2, 0xB1), Filled(3, 0xB2), Filled(4, 0xB3)), Video({}, false, 1500)}),
         {12, 13, 13, 12, 0}, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHalvexQTV dev(3, "u", "p", 0, "127.0.0.1");
        std::atomic<bool> done{false};
        MediaServer server(KeyFrameThen(Concat({c.between, Video(Filled(50, 1), false, 2000), End()}), done));
        server.Serve();
        struct Ctx {
            int audio = 0, metadata = 0;
            std::vector<std::vector<uint8_t>> blocks;  // per frame: block 3, 1 and 2 slots, or empty
        } ctx;
        // Import frames go out with the live callbacks' user values.
        dev.SetImportClbk(
            [](void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo* info, int32_t, int32_t, void* a) {
                const auto* area = static_cast<const uint8_t*>(info->parameterBlocks);
                static_cast<Ctx*>(a)->blocks.push_back(area == nullptr ? std::vector<uint8_t>()
                                                                       : std::vector<uint8_t>(area, area + 768));
            },
            [](void*, const void*, int32_t, uint32_t, uint32_t, int32_t, AudioInfo*, int32_t, void* a) {
                ++static_cast<Ctx*>(a)->audio;
            },
            [](void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t, void* a) {
                ++static_cast<Ctx*>(a)->metadata;
            },
            nullptr, nullptr, nullptr);
        dev.m_videoClbk.Set({nullptr, &ctx, nullptr});
        dev.m_audioClbk.Set({nullptr, &ctx, nullptr});
        dev.m_metaDataClbk.Set({nullptr, &ctx, nullptr});
        dev.m_streamSettings[0].videoPort = server.port();
        dev.streams[0].exportPath = "/export/1";
        std::vector<int> results;
        for (int i = 0; i < 10; ++i) {
            int bytes = -1;
            const int r = dev.ReadExportStep(0, &bytes);
            results.push_back(r);
            if (r != 12 && r != 13) break;
            if (r == 12) {
                EXPECT_GT(bytes, 0);
            }
            EXPECT_GE(dev.streams[0].exportSocket.load(), 0) << "kept after " << r;
            EXPECT_TRUE(dev.streams[0].exportConnected.load()) << "kept after " << r;
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(ctx.audio, c.audio);
        EXPECT_EQ(ctx.metadata, c.metadata);
        ASSERT_FALSE(ctx.blocks.empty());
        EXPECT_TRUE(ctx.blocks[0].empty()) << "no blocks came before the key frame";
        if (ctx.blocks.size() > 1) {
            std::vector<uint8_t> expected;
            if (c.secondFrameHasBlocks) {
                expected.assign(768, 0);
                std::fill_n(expected.begin() + 256, 2, 0xB1);  // block 1
                std::fill_n(expected.begin() + 512, 3, 0xB2);  // block 2
                std::fill_n(expected.begin(), 4, 0xB3);        // block 3
            }
            EXPECT_EQ(ctx.blocks[1], expected);
        }
        EXPECT_EQ(dev.streams[0].exportSocket.load(), -1);
        EXPECT_FALSE(dev.streams[0].exportConnected.load());
        done = true;
    }
}

// Parameter blocks wait for the next frame of the same export only: a new export (a new
// handshake after an opening) starts without them.
TEST(ExportParameterBlocksTest, DoNotReachTheNextExport) {
    // An opening closes the export connection as EndExportConnection does.
    class Device : public CHalvexQTV {
    public:
        using CHalvexQTV::CHalvexQTV;
        using CHalvexBase::EndExportConnection;
    };
    Device device(3, "u", "p", 0, "127.0.0.1");
    std::atomic<bool> done{false};
    MediaServer first(KeyFrameThen(Params(Filled(2, 0xB1), {}, {}), done));
    first.Serve();
    MediaServer second([&](int fd) {
        Send(fd, kReply);
        Send(fd, Video(Filled(100, 1), true, 1000));
        HoldOpen(fd, done);
    });
    second.Serve();
    std::vector<bool> withBlocks;
    device.SetImportClbk(
        [](void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo* info, int32_t, int32_t, void* a) {
            static_cast<std::vector<bool>*>(a)->push_back(info->parameterBlocks != nullptr);
        },
        nullptr, nullptr, nullptr, nullptr, nullptr);
    device.m_videoClbk.Set({nullptr, &withBlocks, nullptr});
    device.m_streamSettings[0].videoPort = first.port();
    device.streams[0].exportPath = "/export/1";
    int bytes = 0;
    ASSERT_EQ(device.ReadExportStep(0, &bytes), 12);
    ASSERT_EQ(device.ReadExportStep(0, &bytes), 13);
    // What an opening does before a new export.
    device.EndExportConnection(0);
    device.m_streamSettings[0].videoPort = second.port();
    ASSERT_EQ(device.ReadExportStep(0, &bytes), 12);
    EXPECT_EQ(withBlocks, (std::vector<bool>{false, false}));
    done = true;
}

TEST_F(ReaderTest, ExportStepResults) {
    struct Case {
        const char* name;
        Bytes packets;
        int result;
    } cases[] = {
        {"end marker first", End(), 8},
        {"bad magic", Header(1, 0, 10, 0, 0, 1), 7},
        {"type 4", Header(4, 0, 0, 0, 0), 7},
        {"short payload", Video(Filled(5, 0), false), 6},
        {"cut packet", Bytes(Header(1, 0, 100, 0, 0)), 5},
    };
    for (const Case& c : cases) {
        CHalvexQTV dev(3, "u", "p", 0, "127.0.0.1");
        MediaServer server([&](int fd) {
            Send(fd, kReply);
            Send(fd, c.packets);
        });
        server.Serve();
        dev.m_streamSettings[0].videoPort = server.port();
        dev.streams[0].exportPath = "/e";
        int bytes = 0;
        EXPECT_EQ(dev.ReadExportStep(0, &bytes), c.result) << c.name;
        EXPECT_EQ(dev.streams[0].exportSocket.load(), -1) << c.name;
    }
}

// Whatever closes the export socket also clears exportConnected: a step after it starts
// with a handshake instead of reading a closed connection. Each case first leaves the
// connection open with a video frame.
TEST_F(ReaderTest, EveryWayTheExportSocketClosesClearsTheConnection) {
    struct Case {
        const char* name;
        Bytes next;          // what the device sends after the first frame
        bool stopFirst;      // the import's stop comes before the next step
        bool deviceCloses;   // the device closes after sending `next`
        int result;
    } cases[] = {
        {"the import's stop between steps", Video(Filled(50, 1), false), true, false, 8},
        {"the device closes", {}, false, true, 5},
        {"a packet cut short", Header(1, 0, 100, 0, 0), false, true, 5},
        {"bad magic", Header(1, 0, 10, 0, 0, 1), false, false, 7},
        {"short payload", Video(Filled(5, 0), false), false, false, 6},
        {"end marker", End(), false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHalvexQTV dev(3, "u", "p", 0, "127.0.0.1");
        std::atomic<bool> done{false};
        MediaServer server(KeyFrameThen(c.next, done, !c.deviceCloses));
        server.Serve();
        dev.m_streamSettings[0].videoPort = server.port();
        dev.streams[0].exportPath = "/e";
        int bytes = 0;
        ASSERT_EQ(dev.ReadExportStep(0, &bytes), 12);
        ASSERT_TRUE(dev.streams[0].exportConnected.load());
        if (c.stopFirst) dev.m_importThread.Halt();
        EXPECT_EQ(dev.ReadExportStep(0, &bytes), c.result);
        EXPECT_EQ(dev.streams[0].exportSocket.load(), -1);
        EXPECT_FALSE(dev.streams[0].exportConnected.load());
        done = true;
    }
}

// Metadata reaches the host, live and imported, with no lock of the plug-in held: neither
// the device's metadata lock nor any of the driver's stream, proxy or import locks.
TEST(MetadataLockTest, MetadataCallbacksRunWithNoPluginLockHeld) {
    struct Seen {
        CHalvexQTV* device = nullptr;
        std::atomic<int> calls{0};
        std::atomic<int> metadataLockHeld{0};
        std::atomic<int> otherLockHeld{0};
        void Probe() {
            if (!FreeForOthers(device->m_metadataMutex)) ++metadataLockHeld;
            if (!FreeForOthers(device->streams[0].socketMutex) || !FreeForOthers(device->streams[0].videoHeaderMutex) ||
                !FreeForOthers(device->proxyMutex) || !FreeForOthers(device->m_importMutex)) {
                ++otherLockHeld;
            }
            ++calls;
        }
    };
    for (const bool imported : {false, true}) {
        SCOPED_TRACE(imported ? "import" : "live");
        CHalvexQTV dev(3, "u", "p", 0, "127.0.0.1");
        Seen seen;
        seen.device = &dev;
        std::atomic<bool> done{false};
        MediaServer server(KeyFrameThen(Concat({Metadata("<m/>", 0), Metadata("<m/>", 1)}), done));
        server.Serve();
        dev.m_streamSettings[0].videoPort = server.port();
        dev.SetMetaDataClbk([](void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t,
                               void* a) { static_cast<Seen*>(a)->Probe(); },
                            &seen, nullptr);
        dev.SetImportClbk(nullptr, nullptr,
                          [](void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t, void* a) {
                              static_cast<Seen*>(a)->Probe();
                          },
                          nullptr, nullptr, nullptr);
        if (imported) {
            dev.streams[0].exportPath = "/e";
            int bytes = 0;
            for (int i = 0; i < 3; ++i) dev.ReadExportStep(0, &bytes);
        } else {
            dev.streams[0].streamPath = "/live/0";
            ASSERT_TRUE(dev.StartReader(0));
            const auto deadline = Clock::now() + std::chrono::seconds(3);
            while (seen.calls.load() < 2 && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        EXPECT_EQ(seen.calls.load(), 2);
        EXPECT_EQ(seen.metadataLockHeld.load(), 0);
        EXPECT_EQ(seen.otherLockHeld.load(), 0);
        done = true;
        dev.SetToDisconnect(0);
        dev.Disconnect(0);
    }
}

// The host may call any export from inside a metadata callback: disconnecting the stream from a live metadata callback, or
// aborting the import from an imported one, returns and ends the reader or the import.
TEST(MetadataLockTest, ExportsCalledFromAMetadataCallbackReturn) {
    class ExportingCamera : public CHalvexQTV {
    public:
        using CHalvexQTV::CHalvexQTV;
        ~ExportingCamera() override { EndRunningImport(); }
        uint64_t GetDeviceTime() override { return m_clock->FileTimeNow(); }  // the host's clock
        int OpenImportStream(int, int, uint64_t, uint64_t, uint64_t, int, int) override { return 1; }
        int ReadImportStream(int, int streamIndex, uint64_t, uint64_t, int, int, int* bytes) override {
            return ReadExportStep(static_cast<unsigned>(streamIndex), bytes);
        }
    };
    struct Ctx {
        ExportingCamera* device = nullptr;
        std::atomic<int> returned{0};
    };
    for (const bool imported : {false, true}) {
        SCOPED_TRACE(imported ? "abort from an imported metadata callback" : "disconnect from a live one");
        ExportingCamera dev(3, "u", "p", 0, "127.0.0.1");
        dev.m_importSupported = true;
        Ctx ctx;
        ctx.device = &dev;
        std::atomic<bool> done{false};
        Bytes more = Metadata("<m/>", 0);
        for (int i = 0; i < 5; ++i) Append(more, Video(Filled(100, 1), false, 2000 + i));
        MediaServer server(KeyFrameThen(more, done));
        server.Serve();
        dev.m_streamSettings[0].videoPort = server.port();
        dev.SetMetaDataClbk(
            [](void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, void* a) {
                auto* c = static_cast<Ctx*>(a);
                c->device->SetToDisconnect(0);
                boost::lock_guard<boost::mutex> lock(c->device->m_mutex);
                c->device->Disconnect(0);
                ++c->returned;
            },
            &ctx, nullptr);
        dev.SetImportClbk(nullptr, nullptr,
                          [](void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t, void* a) {
                              auto* c = static_cast<Ctx*>(a);
                              c->device->AbortImport(5);
                              ++c->returned;
                          },
                          nullptr, nullptr, nullptr);
        FixedClock clock;
        dev.m_clock = &clock;
        if (imported) {
            dev.streams[0].exportPath = "/e";
            const uint64_t start = clock.now - 600ull * 10000000ull;
            ASSERT_EQ(dev.StartImport(5, 0, start, start + 100000000ull, 1000000, 0), 0);
        } else {
            dev.streams[0].streamPath = "/live/0";
            ASSERT_TRUE(dev.StartReader(0));
        }
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // The callback returned, and then the reader or the import ended.
        while ((ctx.returned.load() == 0 || (imported ? dev.m_importRunning.load() : dev.IsConnected(0) != 0)) &&
               Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(ctx.returned.load(), 1);
        EXPECT_FALSE(dev.m_importRunning.load());
        EXPECT_EQ(dev.IsConnected(0), 0);
        done = true;
    }
}

// An abort wakes an export step that waits in the export socket: the import ends at once,
// not after the step's own time-out of five seconds.
TEST(ExportAbortTest, AbortWakesAStepWaitingForTheDevice) {
    // The import operations as an analytic model runs them: one export step per read.
    class ExportingCamera : public CHalvexAnalytic {
    public:
        using CHalvexAnalytic::CHalvexAnalytic;
        ~ExportingCamera() override { EndRunningImport(); }
        uint64_t GetDeviceTime() override { return m_clock->FileTimeNow(); }  // the host's clock
        int OpenImportStream(int, int, uint64_t, uint64_t, uint64_t, int, int) override { return 1; }
        int ReadImportStream(int, int streamIndex, uint64_t, uint64_t, int, int, int* bytes) override {
            return ReadExportStep(static_cast<unsigned>(streamIndex), bytes);
        }
    };
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    MediaServer server([&](int fd) {
        Send(fd, kReply);
        Send(fd, Video(Filled(100, 1), true, 1000));
        HoldOpen(fd, done);  // then silent
    });
    server.Serve();
    {
        ExportingCamera device(4, "u", "p", 0, "127.0.0.1");
        FixedClock clock;
        device.m_clock = &clock;
        device.m_streamSettings[0].videoPort = server.port();
        device.streams[0].exportPath = "/export/1";
        device.SetImportClbk([](void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t,
                                int32_t, void* a) { ++*static_cast<std::atomic<int>*>(a); },
                             nullptr, nullptr, nullptr, nullptr, nullptr);
        device.m_videoClbk.Set({nullptr, &frames, nullptr});
        const uint64_t start = clock.now - 600ull * 10000000ull;
        ASSERT_EQ(device.StartImport(9, 0, start, start + 100000000ull, 1000000, 0), 0);
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (frames.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(frames.load(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the next step waits for data
        ASSERT_TRUE(device.m_importRunning.load());
        const auto t0 = Clock::now();
        EXPECT_EQ(device.AbortImport(9), 0);
        while (device.m_importRunning.load() && Clock::now() - t0 < std::chrono::seconds(8)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), kPromptMs);
        EXPECT_EQ(device.streams[0].exportSocket.load(), -1);  // the step closed it
        EXPECT_EQ(device.AbortImport(10), 1);  // no such import: nothing is woken
    }
    done = true;
}

// Export frame times: the device time shifted by the difference between the device clock
// and the host clock, the device clock read first (so the shift does not carry the clock
// request's latency), read anew for every frame; a device clock of 0 leaves the time.
TEST(ExportTimeTest, FramesAreShiftedByTheDeviceClock) {
    constexpr uint64_t kLatency = 5ull * 10000000ull;
    class ClockedCamera : public CHalvexQTV {
    public:
        using CHalvexQTV::CHalvexQTV;
        uint64_t GetDeviceTime() override {
            const uint64_t device = deviceTime;
            if (deviceTime != 0) deviceTime += 7;  // the device's clock moves on between frames
            clock->now += kLatency;                // the clock request takes a while
            return device;
        }
        uint64_t deviceTime = 0;
        FixedClock* clock = nullptr;
    };
    const uint64_t kDevice = 134000000000000000ull;  // the device clock, ahead of the host
    for (const bool deviceClock : {true, false}) {
        SCOPED_TRACE(deviceClock);
        std::atomic<bool> done{false};
        MediaServer server([&](int fd) {
            Send(fd, kReply);
            Bytes all;
            Append(all, Video(Filled(100, 1), true, 1000));
            Append(all, Video(Filled(100, 1), false, 3000));
            Send(fd, all);
            HoldOpen(fd, done);
        });
        server.Serve();
        FixedClock clock;
        ClockedCamera device(7, "u", "p", 0, "127.0.0.1");
        device.m_clock = &clock;
        device.clock = &clock;
        device.deviceTime = deviceClock ? kDevice : 0;
        std::vector<uint64_t> times;
        device.SetImportClbk(
            [](void*, const void*, int32_t, int32_t, uint32_t lo, uint32_t hi, FrameInfo*, int32_t, int32_t, void* a) {
                static_cast<std::vector<uint64_t>*>(a)->push_back((static_cast<uint64_t>(hi) << 32) | lo);
            },
            nullptr, nullptr, nullptr, nullptr, nullptr);
        device.m_videoClbk.Set({nullptr, &times, nullptr});  // import frames carry the live user values
        device.m_streamSettings[0].videoPort = server.port();
        device.streams[0].exportPath = "/export/1";
        const uint64_t host0 = clock.now;
        int bytes = 0;
        EXPECT_EQ(device.ReadExportStep(0, &bytes), 12);
        EXPECT_EQ(device.ReadExportStep(0, &bytes), 12);
        ASSERT_EQ(times.size(), 2u);
        if (deviceClock) {
            const uint64_t host1 = host0 + kLatency;      // after the first clock request
            const uint64_t host2 = host0 + 2 * kLatency;  // after the second
            EXPECT_EQ(times[0], 10000 - (kDevice - host1));
            EXPECT_EQ(times[1], 30000 - (kDevice + 7 - host2));
        } else {
            EXPECT_EQ(times, (std::vector<uint64_t>{10000, 30000}));
        }
        done = true;
        device.HostDisconnect(0);
    }
}

// Nothing of an export stays open: a disconnect of the stream closes the export socket that
// a step left open for the next one.
TEST_F(ReaderTest, DisconnectClosesTheExportSocketBetweenSteps) {
    std::atomic<bool> done{false};
    MediaServer server([&](int fd) {
        Send(fd, kReply);
        Send(fd, Video(Filled(100, 1), true, 1000));
        HoldOpen(fd, done);
    });
    server.Serve();
    device.m_streamSettings[0].videoPort = server.port();
    device.streams[0].exportPath = "/export/1";
    int bytes = 0;
    ASSERT_EQ(device.ReadExportStep(0, &bytes), 12);
    ASSERT_GE(device.streams[0].exportSocket.load(), 0);  // kept for the next step
    device.HostDisconnect(0);
    EXPECT_EQ(device.streams[0].exportSocket.load(), -1);
    EXPECT_FALSE(device.streams[0].exportConnected.load());
    done = true;
}

// An abort between two export steps (the import thread pausing for its bandwidth) closes
// the export socket at once.
TEST(ExportAbortTest, AbortBetweenStepsClosesTheExportSocket) {
    class ExportingCamera : public CHalvexAnalytic {
    public:
        using CHalvexAnalytic::CHalvexAnalytic;
        ~ExportingCamera() override { EndRunningImport(); }
        uint64_t GetDeviceTime() override { return m_clock->FileTimeNow(); }  // the host's clock
        int OpenImportStream(int, int, uint64_t, uint64_t, uint64_t, int, int) override { return 1; }
        int ReadImportStream(int, int streamIndex, uint64_t, uint64_t, int, int, int* bytes) override {
            return ReadExportStep(static_cast<unsigned>(streamIndex), bytes);
        }
    };
    // The import thread's pause between steps waits here until the test lets it go on (or,
    // as every worker's pause does, until a stop request ends it).
    class HeldClock : public FixedClock {
    public:
        bool PauseMs(uint32_t, halvex::framework::StopSignal& stop) override {
            std::unique_lock<std::mutex> l(m);
            sleeping = true;
            cv.notify_all();
            while (!released && !stop.Requested()) cv.wait_for(l, std::chrono::milliseconds(5));
            return !stop.Requested();
        }
        bool WaitSleeping() {
            std::unique_lock<std::mutex> l(m);
            return cv.wait_for(l, std::chrono::seconds(3), [this] { return sleeping; });
        }
        void Release() {
            std::lock_guard<std::mutex> l(m);
            released = true;
            cv.notify_all();
        }
        std::mutex m;
        std::condition_variable cv;
        bool sleeping = false;
        bool released = false;
    };
    std::atomic<bool> done{false};
    MediaServer server([&](int fd) {
        Send(fd, kReply);
        Send(fd, Video(Filled(1000, 1), true, 1000));
        HoldOpen(fd, done);
    });
    server.Serve();
    HeldClock clock;
    {
        ExportingCamera device(4, "u", "p", 0, "127.0.0.1");
        device.m_clock = &clock;
        device.m_streamSettings[0].videoPort = server.port();
        device.streams[0].exportPath = "/export/1";
        const uint64_t start = clock.now - 600ull * 10000000ull;
        ASSERT_EQ(device.StartImport(9, 0, start, start + 100000000ull, 1, 0), 0);  // 1 kbit/s: a pause
        ASSERT_TRUE(clock.WaitSleeping());
        ASSERT_GE(device.streams[0].exportSocket.load(), 0);
        EXPECT_EQ(device.AbortImport(9), 0);
        EXPECT_EQ(device.streams[0].exportSocket.load(), -1);
        EXPECT_FALSE(device.streams[0].exportConnected.load());
        clock.Release();
    }
    done = true;
}

// A live frame without payload carries nothing to show: the reader skips it and the stream
// goes on (its codec header still describes the stream; parameter blocks wait for the next
// frame). A frame of 1 to 5 bytes still ends the stream.
TEST(LiveEmptyFrameTest, IsSkippedAndTheStreamGoesOn) {
    struct Case {
        const char* name;
        Bytes between;  // between a key frame and a last frame of 50 bytes
        size_t frames;  // delivered in all
        bool connected;
        bool lastHasBlocks;
        int lastCodec, lastWidth, lastHeight;
    } cases[] = {
        {"an empty frame", Video({}, false, 1500), 2, true, false, 6, 640, 360},
        {"three empty frames", Concat({Video({}, false, 1500), Video({}, false, 1600), Video({}, false, 1700)}), 2,
         true, false, 6, 640, 360},
        {"an empty frame after parameter blocks",
         Concat({Params(Filled(2, 0xB1), Filled(3, 0xB2), Filled(4, 0xB3)), Video({}, false, 1500)}), 2, true, true,
         6, 640, 360},
        {"an empty key frame with another codec and size", Video({}, true, 1500, {}, 320, 240, "mpeg4"), 2, true,
         false, 4, 320, 240},
        {"a frame of 5 bytes ends the stream", Video(Filled(5, 0), false, 1500), 1, false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHalvexQTV dev(3, "u", "p", 0, "127.0.0.1");
        Host h;
        h.Attach(dev);
        FixedClock clock;
        dev.m_clock = &clock;
        std::atomic<bool> done{false};
        MediaServer server(KeyFrameThen(Concat({c.between, Video(Filled(50, 1), false, 2000)}), done));
        server.Serve();
        dev.m_streamSettings[0].videoPort = server.port();
        dev.streams[0].streamPath = "/live/0";
        ASSERT_TRUE(dev.StartReader(0));
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < deadline && h.Frames() < c.frames) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!c.connected) {
            while (Clock::now() < deadline && dev.IsConnected(0) != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing more arrives, nothing ends
        EXPECT_EQ(h.Frames(), c.frames);
        EXPECT_EQ(dev.IsConnected(0), c.connected ? 1 : 0);
        {
            std::lock_guard<std::mutex> l(h.m);
            ASSERT_FALSE(h.video.empty());
            EXPECT_FALSE(h.video.front().hadParams);
            if (c.frames > 1) {
                const Host::Video& last = h.video.back();
                EXPECT_EQ(last.size, 50);
                EXPECT_EQ(last.hadParams, c.lastHasBlocks);
                EXPECT_EQ(last.info.codec, c.lastCodec);
                EXPECT_EQ(last.info.width, c.lastWidth);
                EXPECT_EQ(last.info.height, c.lastHeight);
            }
        }
        done = true;
        dev.HostDisconnect(0);
    }
}

// An export's frames carry the codec and size of its own codec headers. A frame that comes
// before the export names a codec the table holds has neither: it is read (15, its payload
// counted for the pacing) but not delivered, and the export goes on; parameter blocks before
// it wait for the first delivered frame. No delivered frame carries codec 0.
TEST(ExportCodecTest, FramesBeforeTheFirstKnownCodecAreNotDelivered) {
    struct Delivered {
        int codec, width, height;
        bool blocks;
        bool operator==(const Delivered& o) const {
            return codec == o.codec && width == o.width && height == o.height && blocks == o.blocks;
        }
    };
    const Bytes blocks = Params(Filled(2, 0xB1), Filled(3, 0xB2), Filled(4, 0xB3));
    struct Case {
        const char* name;
        Bytes packets;  // after the reply header; an end marker follows
        std::vector<int> results;
        std::vector<int> bytes;  // per step
        std::vector<Delivered> delivered;
    } cases[] = {
        {"delta frames first",
         Concat({Video(Filled(100, 1), false, 1000), Video(Filled(90, 1), false, 1100),
                 Video(Filled(60, 1), true, 1200, {}, 1280, 720, "h264"), Video(Filled(50, 1), false, 1300)}),
         {15, 15, 12, 12, 0}, {100, 90, 60, 50, 0}, {{6, 1280, 720, false}, {6, 1280, 720, false}}},
        {"a key frame of a codec the table does not hold",
         Concat({Video(Filled(100, 1), true, 1000, {}, 320, 240, "vp9"), Video(Filled(90, 1), false, 1100),
                 Video(Filled(60, 1), true, 1200, {}, 640, 360, "mpeg4")}),
         {15, 15, 12, 0}, {100, 90, 60, 0}, {{4, 640, 360, false}}},
        {"parameter blocks before a frame that is not delivered",
         Concat({blocks, Video(Filled(100, 1), false, 1000), Video(Filled(60, 1), true, 1200)}),
         {13, 15, 12, 0}, {0, 100, 60, 0}, {{6, 640, 360, true}}},
        {"an empty key frame names the codec",
         Concat({Video({}, true, 1000, {}, 352, 288, "h263"), Video(Filled(50, 1), false, 1300)}),
         {13, 12, 0}, {0, 50, 0}, {{10, 352, 288, false}}},
        {"only delta frames", Concat({Video(Filled(100, 1), false, 1000), Video(Filled(90, 1), false, 1100)}),
         {15, 15, 0}, {100, 90, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHalvexQTV dev(3, "u", "p", 0, "127.0.0.1");
        std::atomic<bool> done{false};
        MediaServer server([&](int fd) {
            Send(fd, kReply);
            Send(fd, Concat({c.packets, End()}));
            HoldOpen(fd, done);
        });
        server.Serve();
        std::vector<Delivered> delivered;
        dev.SetImportClbk(
            [](void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo* info, int32_t, int32_t, void* a) {
                static_cast<std::vector<Delivered>*>(a)->push_back(
                    {info->codec, info->width, info->height, info->parameterBlocks != nullptr});
            },
            nullptr, nullptr, nullptr, nullptr, nullptr);
        dev.m_videoClbk.Set({nullptr, &delivered, nullptr});
        dev.m_streamSettings[0].videoPort = server.port();
        dev.streams[0].exportPath = "/export/1";
        std::vector<int> results, bytes;
        for (int i = 0; i < 10; ++i) {
            int n = -1;
            const int r = dev.ReadExportStep(0, &n);
            results.push_back(r);
            bytes.push_back(n);
            if (r != 12 && r != 13 && r != 15) break;
            EXPECT_TRUE(dev.streams[0].exportConnected.load()) << "kept after " << r;
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(delivered, c.delivered);
        done = true;
    }
}
