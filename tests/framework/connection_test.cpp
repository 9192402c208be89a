#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "framework_fakes.h"

namespace {

using fwtest::FakeClock;
using fwtest::FakeStream;
using fwtest::Recorder;
using fwtest::TestCamera;

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        cam.m_clock = &clock;
        cam.fakeClock = &clock;
        rec.AttachAll(cam);
    }
    FakeClock clock;
    TestCamera cam;
    Recorder rec;
};

TEST_F(ConnectionTest, FirstStreamDeliversMetadataStartsTickAndCallsHookOnce) {
    EXPECT_EQ(cam.HostConnect(0), 0);
    EXPECT_EQ(cam.m_connectedStreams.load(), 1u);
    EXPECT_TRUE(cam.m_motionThread.IsActive());
    EXPECT_EQ(cam.firstStreamConnects, 1);
    EXPECT_EQ(rec.Of("metadata").size(), 1u);

    EXPECT_EQ(cam.HostConnect(1), 0);
    EXPECT_EQ(cam.HostConnect(0), 0);
    EXPECT_EQ(cam.m_connectedStreams.load(), 3u);
    EXPECT_TRUE(cam.m_motionThread.IsActive());
    EXPECT_EQ(cam.firstStreamConnects, 1);
    EXPECT_EQ(rec.Of("metadata").size(), 1u);

    EXPECT_EQ(cam.HostDisconnect(1), 0);
    EXPECT_EQ(cam.m_connectedStreams.load(), 1u);
    EXPECT_TRUE(cam.m_motionThread.IsActive());
    EXPECT_EQ(cam.HostDisconnect(0), 0);
    EXPECT_EQ(cam.m_connectedStreams.load(), 0u);
    EXPECT_FALSE(cam.m_motionThread.IsRunning());

    // A reconnection after the stop starts everything again.
    EXPECT_EQ(cam.HostConnect(3), 0);
    EXPECT_TRUE(cam.m_motionThread.IsActive());
    EXPECT_EQ(cam.firstStreamConnects, 2);
    cam.HostDeviceDisconnect();
    EXPECT_FALSE(cam.m_motionThread.IsRunning());
}

// The metadata that a Connect delivers on the host's own thread, once the device mutex is free:
// a host that disconnects from inside it neither waits for itself nor leaves a thread.
TEST_F(ConnectionTest, DisconnectFromTheMetadataThatConnectDelivers) {
    TestCamera device;
    device.m_clock = &clock;
    device.fakeClock = &clock;
    struct Context {
        TestCamera* cam;
        std::atomic<int> result{-1};
    } ctx{&device};
    device.SetMetaDataClbk(
        [](void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, void* a) {
            auto* x = static_cast<Context*>(a);
            if (x->result.load() == -1) x->result = x->cam->HostDeviceDisconnect();
        },
        &ctx, nullptr);
    std::atomic<bool> returned{false};
    std::thread host([&] {
        device.HostConnect(0);
        returned = true;
    });
    for (int i = 0; i < 5000 && !returned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(returned.load()) << "Connect waits for itself";
    host.join();
    EXPECT_EQ(ctx.result.load(), 0);
    device.HostDeviceDisconnect();
    EXPECT_FALSE(device.m_motionThread.IsRunning());
}

TEST_F(ConnectionTest, NoTickThreadWhenDisabled) {
    cam.m_motionThreadEnabled = false;
    cam.m_lastFiveSecondRound = 99;
    EXPECT_EQ(cam.HostConnect(2), 0);
    EXPECT_FALSE(cam.m_motionThread.IsRunning());
    EXPECT_EQ(cam.m_lastFiveSecondRound.load(), 0u);
    EXPECT_EQ(cam.firstStreamConnects, 1);
}

TEST_F(ConnectionTest, StreamObjectResults) {
    auto s = std::make_shared<FakeStream>();
    cam.m_streams[1] = s;
    s->connectResult = 7;
    EXPECT_EQ(cam.HostConnect(1), 7);  // a failure changes nothing
    EXPECT_EQ(cam.m_connectedStreams.load(), 0u);
    EXPECT_EQ(cam.firstStreamConnects, 0);
    EXPECT_TRUE(rec.Of("metadata").empty());

    s->connectResult = 20;
    EXPECT_EQ(cam.HostConnect(1), 20);  // connected; 20 goes to the host unchanged
    EXPECT_EQ(cam.m_connectedStreams.load(), 2u);
    EXPECT_EQ(cam.IsConnected(1), 1);
    EXPECT_TRUE(cam.IsCamConnected());
    EXPECT_EQ(cam.ForceKeyFrame(1), 0);
    EXPECT_EQ(cam.SendMsg(4, 5), 0);

    s->disconnectResult = 9;
    EXPECT_EQ(cam.HostDisconnect(1), 9);  // the failure is returned, the bit cleared all the same
    EXPECT_EQ(cam.m_connectedStreams.load(), 0u);
    EXPECT_FALSE(cam.m_motionThread.IsRunning());
    // The host's Disconnect asks the stream to stop before it takes the device mutex, and
    // the locked half asks again.
    EXPECT_EQ(s->Calls(), (std::vector<std::string>{"Connect", "Connect", "ForceKeyFrame", "SendMsg 4 5",
                                                    "SetToDisconnect", "SetToDisconnect", "Disconnect"}));
}

TEST_F(ConnectionTest, ChangedAddressRunsUpdateData) {
    TestCamera named(nullptr);  // no address: the first connect forms 0.0.0.0 once
    named.m_motionThreadEnabled = false;
    EXPECT_EQ(named.HostConnect(0), 0);
    EXPECT_EQ(named.updateDataCalls, 1);
    EXPECT_EQ(named.m_ipText.Get(), "0.0.0.0");
    EXPECT_EQ(named.HostConnect(1), 0);
    EXPECT_EQ(named.updateDataCalls, 1);

    cam.m_motionThreadEnabled = false;
    EXPECT_EQ(cam.HostConnect(0), 0);  // resolved at construction: unchanged
    EXPECT_EQ(cam.updateDataCalls, 0);
}

TEST_F(ConnectionTest, IndicesOutOfRange) {
    auto s = std::make_shared<FakeStream>();
    cam.m_streams[0] = s;
    EXPECT_EQ(cam.HostConnect(4), 1);
    EXPECT_EQ(cam.m_connectedStreams.load(), 0u);
    EXPECT_TRUE(rec.All().empty());
    EXPECT_EQ(cam.HostDisconnect(7), 1);
    EXPECT_EQ(cam.ForceKeyFrame(4), 3);
    EXPECT_EQ(cam.ForceKeyFrame(2), 3);  // empty slot
    EXPECT_EQ(cam.IsConnected(4), 0);
    EXPECT_EQ(cam.IsConnected(3), 0);
    cam.SetToDisconnect(9);
    EXPECT_TRUE(s->Calls().empty());
}

TEST_F(ConnectionTest, EmptySlotsAndDeviceWideOperations) {
    EXPECT_FALSE(cam.IsCamConnected());
    EXPECT_EQ(cam.SendMsg(1, 2), 0);
    EXPECT_EQ(cam.DeviceConnect(), 0);
    EXPECT_EQ(cam.DeviceDisconnect(), 0);

    auto s0 = std::make_shared<FakeStream>();
    auto s3 = std::make_shared<FakeStream>();
    cam.m_streams[0] = s0;
    cam.m_streams[3] = s3;
    s3->connected = true;
    s3->sendResult = 42;
    EXPECT_EQ(cam.SendMsg(1, 2), 42);  // the first connected slot
    cam.DeviceSetToDisconnect();
    EXPECT_EQ(s0->Calls(), (std::vector<std::string>{"SetToDisconnect"}));
    EXPECT_EQ(s3->Calls(), (std::vector<std::string>{"SendMsg 1 2", "SetToDisconnect"}));
    EXPECT_EQ(cam.DeviceDisconnect(), 0);
    EXPECT_EQ(s3->Calls().back(), "Disconnect");
}

// Quit stops the tick thread without the device mutex while another path may stop it
// too: both return once it has ended, and it is joined once (the sanitizer builds see a
// race on the handle).
TEST_F(ConnectionTest, TwoThreadsStoppingTheTickThreadJoinItOnce) {
    struct StoppingCamera : TestCamera {
        using CNetworkCamera::StopMotionThread;
    };
    StoppingCamera device;
    device.m_clock = &clock;
    for (int round = 0; round < 1000; ++round) {
        ASSERT_EQ(device.HostConnect(0), 0);
        ASSERT_TRUE(device.m_motionThread.IsActive());
        std::atomic<bool> go{false};
        auto stopper = [&] {
            while (!go.load()) std::this_thread::yield();
            device.StopMotionThread();
        };
        std::thread a(stopper);
        std::thread b(stopper);
        go = true;
        a.join();
        b.join();
        EXPECT_FALSE(device.m_motionThread.IsRunning());
        device.m_connectedStreams = 0;
    }
}

// The host reads the address, URL and protocol texts through pointers (GetIPAddr, GetUrl,
// GetProtocol) while Connect resolves the address anew and setters run: every text read
// is one whole value, and a pointer read earlier stays valid (the thread sanitizer build
// sees a race on the text otherwise).
TEST_F(ConnectionTest, AddressAndStreamTextsReadWhileConnectRewritesThem) {
    cam.m_motionThreadEnabled = false;
    const std::string addresses[] = {"10.0.0.1", "10.0.0.22"};
    const std::string urls[] = {"Front door", "A much longer channel name than the first"};
    std::atomic<bool> done{false};
    std::thread host([&] {
        const char* first = cam.m_ipText.CStr();
        const std::string firstText = first;
        while (!done.load()) {
            const std::string ip = cam.m_ipText.CStr();
            const std::string url = cam.UrlText(0);
            const std::string protocol = cam.ProtocolText(0);
            EXPECT_TRUE(ip == addresses[0] || ip == addresses[1] || ip == "127.0.0.1") << ip;
            EXPECT_TRUE(url.empty() || url == urls[0] || url == urls[1]) << url;
            EXPECT_TRUE(protocol.empty() || protocol == "HTTP" || protocol == "RTP_UDP") << protocol;
        }
        EXPECT_EQ(std::string(first), firstText);  // still the text it was
    });
    for (int i = 0; i < 2000; ++i) {
        cam.m_address = addresses[i % 2];
        EXPECT_EQ(cam.HostConnect(0), 0);  // resolves the address anew
        cam.SetUrl(urls[i % 2].c_str(), 0);
        cam.SetProtocol(i % 2 ? "HTTP" : "RTP_UDP", 0);
        cam.HostDisconnect(0);
    }
    done = true;
    host.join();
    EXPECT_EQ(cam.m_ipText.Get(), addresses[1]);
}

TEST(PtzDefaultsTest, MovePairsAndSpeeds) {
    TestCamera cam;
    EXPECT_EQ(cam.Move(2, 50), 15);
    EXPECT_EQ(cam.m_pan, -50);
    EXPECT_EQ(cam.Move(4, 150), 0);  // StopPanTilt(-50, 100)
    EXPECT_EQ(cam.m_tilt, 100);
    EXPECT_EQ(cam.m_pan, -50);
    EXPECT_EQ(cam.m_ptzMoveLatch, 0);

    EXPECT_EQ(cam.Move(3, 0), 15);
    EXPECT_EQ(cam.m_pan, 0);
    EXPECT_EQ(cam.Move(9, 50), 0);  // no speed changes, but it completes the pair
    EXPECT_EQ(cam.m_tilt, 100);
    EXPECT_EQ(cam.Move(5, 30), 15);
    EXPECT_EQ(cam.m_tilt, -30);
    EXPECT_EQ(cam.Move(5, 0xFFFFFFFFu), 0);  // capped at 100
    EXPECT_EQ(cam.m_tilt, -100);

    cam.m_ptzMaxSpeed[1] = 1;  // small maxima still move at speed 1
    EXPECT_EQ(cam.Move(3, 10), 15);
    EXPECT_EQ(cam.m_pan, 1);
}

TEST(PtzDefaultsTest, ZoomIrisFocusAndStop) {
    TestCamera cam;
    EXPECT_EQ(cam.Zoom(7, 30), 0);
    EXPECT_EQ(cam.m_zoom, -30);
    EXPECT_EQ(cam.Zoom(5, 30), 0);
    EXPECT_EQ(cam.m_zoom, -30);
    EXPECT_EQ(cam.Zoom(6, 12), 0);
    EXPECT_EQ(cam.m_zoom, 12);
    EXPECT_EQ(cam.Zoom(7, INT32_MIN), 0);  // wraps instead of overflowing
    EXPECT_EQ(cam.m_zoom, INT32_MIN);

    EXPECT_EQ(cam.IncIris(10, 5), 0);
    EXPECT_EQ(cam.m_autoIris, 0);
    EXPECT_EQ(cam.m_iris, 5);
    EXPECT_EQ(cam.IncIris(11, 7), 0);
    EXPECT_EQ(cam.m_iris, -2);
    EXPECT_EQ(cam.IncIris(12, 7), 0);
    EXPECT_EQ(cam.m_iris, -2);

    EXPECT_EQ(cam.IncFocus(12, 3), 0);
    EXPECT_EQ(cam.m_autoFocus, 0);
    EXPECT_EQ(cam.m_focus, -3);
    EXPECT_EQ(cam.IncFocus(13, 10), 0);
    EXPECT_EQ(cam.m_focus, 7);
    EXPECT_EQ(cam.IncFocus(13, INT32_MAX), 0);

    EXPECT_EQ(cam.SetAutoIris(1), 0);
    EXPECT_EQ(cam.m_autoIris, 1);
    EXPECT_EQ(cam.StopPanTilt(3, 4), 0);
    EXPECT_EQ(cam.Stop(), 0);
    EXPECT_EQ(cam.m_pan, 0);
    EXPECT_EQ(cam.m_tilt, 0);
    EXPECT_EQ(cam.m_zoom, 0);
    EXPECT_EQ(cam.m_iris, -2);  // the framework's Stop leaves the lens alone
}


// The description that a Connect delivers reaches the host once the device mutex is free:
// device A's description callback disconnects B while B's tick (its configuration notice)
// disconnects A. Under A's mutex, B's Disconnect would wait for that mutex and A's for B's
// tick, for ever.
TEST(ConnectionCrossTest, DescriptionCallbackAndAnotherDevicesTickThatDisconnectEachOther) {
    TestCamera a;
    TestCamera b;
    struct Pair {
        TestCamera* a = nullptr;
        TestCamera* b = nullptr;
        std::atomic<bool> aInside{false};
        std::atomic<bool> bInside{false};
        std::atomic<bool> aFired{false};
        std::atomic<bool> bFired{false};
        std::atomic<int> returned{0};
    } pair;
    pair.a = &a;
    pair.b = &b;
    static auto* const waitForFlag = +[](const std::atomic<bool>& flag) {
        for (int i = 0; i < 3000 && !flag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    a.SetMetaDataClbk(
        [](void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, void* ctx) {
            auto* p = static_cast<Pair*>(ctx);
            if (p->aFired.exchange(true)) return;
            p->aInside = true;
            waitForFlag(p->bInside);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // B's stop of A is under way
            p->b->HostDisconnect(0);
            ++p->returned;
        },
        &pair, nullptr);
    b.m_streams[0] = std::make_shared<FakeStream>();  // the tick works while a stream is connected
    b.m_configPollRounds = 1;
    b.configAvailable = true;
    b.configText = "config";
    b.SetConfigChangedClbk(
        [](void*, const char*, void* ctx) {
            auto* p = static_cast<Pair*>(ctx);
            if (p->bFired.exchange(true)) return;
            waitForFlag(p->aInside);
            p->bInside = true;
            p->a->HostDisconnect(0);
            ++p->returned;
        },
        &pair, nullptr);
    ASSERT_EQ(b.HostConnect(0), 0);  // its tick's first pass asks for the configuration
    std::thread host([&] { a.HostConnect(0); });
    for (int i = 0; i < 5000 && pair.returned.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (pair.returned.load() < 2) {
        ADD_FAILURE() << "the two disconnects wait for each other";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    host.join();
    EXPECT_TRUE(pair.aFired.load());
    EXPECT_TRUE(pair.bFired.load());
    a.HostDeviceDisconnect();
    b.HostDeviceDisconnect();
}

}  // namespace
