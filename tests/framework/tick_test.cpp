#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <boost/thread/lock_guard.hpp>

#include "framework/motion_thread.h"
#include "framework_fakes.h"

namespace {

using fwtest::FakeClock;
using fwtest::FakeStream;
using fwtest::Notice;
using fwtest::Recorder;
using fwtest::TestCamera;

// Drives Tick directly; the device's tick object runs no thread of its own here.
class TickTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.realSleep = false;
        cam.m_clock = &clock;
        cam.fakeClock = &clock;
        rec.AttachAll(cam);
        stream->connected = true;
        cam.m_streams[0] = stream;
    }
    void TearDown() override { cam.StopMotionThread(); }
    void Pass(uint64_t afterMs) {
        clock.AdvanceMs(afterMs);
        cam.Tick();
    }
    FakeClock clock;
    TestCamera cam;
    Recorder rec;
    std::shared_ptr<FakeStream> stream = std::make_shared<FakeStream>();
};

TEST_F(TickTest, CycleRunsOnFirstTwoPassesThenEveryFiveSeconds) {
    cam.m_ioEnabled = 1;
    cam.Tick();
    EXPECT_EQ(cam.refreshSwitches, 1);
    EXPECT_EQ(cam.m_lastFiveSecondRound.load(), 1u);
    Pass(1000);
    EXPECT_EQ(cam.refreshSwitches, 2);
    for (int i = 0; i < 5; ++i) Pass(1000);  // 5 s after the second cycle: not yet more than 5 s
    EXPECT_EQ(cam.refreshSwitches, 2);
    Pass(1000);
    EXPECT_EQ(cam.refreshSwitches, 3);
    EXPECT_EQ(cam.pollIO, 8);  // every pass
    EXPECT_EQ(cam.pollEvents, 0);
    EXPECT_EQ(cam.refreshAlarms, 0);
}

TEST_F(TickTest, DisconnectedDeviceDisarmsAndReconnectionCyclesAtOnce) {
    cam.m_motionEnabled = 1;
    cam.Tick();
    Pass(1000);
    EXPECT_EQ(cam.refreshAlarms, 2);
    EXPECT_EQ(cam.pollEvents, 2);
    stream->connected = false;
    for (int i = 0; i < 3; ++i) {
        Pass(1000);
        EXPECT_EQ(cam.m_lastFiveSecondRound.load(), 0u);
    }
    EXPECT_EQ(cam.pollEvents, 2);
    stream->connected = true;
    Pass(1000);
    EXPECT_EQ(cam.refreshAlarms, 3);
    EXPECT_EQ(cam.m_lastFiveSecondRound.load(), 1u);
}

TEST_F(TickTest, GatesAreTheEnablesNotTheCallbacks) {
    cam.SetAlarmClbk(nullptr, nullptr, nullptr, nullptr);
    cam.m_motionEnabled = 0;
    cam.m_ioEnabled = 1;
    for (int i = 0; i < 12; ++i) Pass(1000);
    EXPECT_EQ(cam.pollIO, 12);
    EXPECT_GT(cam.refreshSwitches, 0);
    EXPECT_EQ(cam.pollEvents, 0);
    EXPECT_EQ(cam.refreshAlarms, 0);
    cam.m_ioEnabled = 0;
    cam.m_motionEnabled = 1;
    for (int i = 0; i < 6; ++i) Pass(1000);
    EXPECT_EQ(cam.pollIO, 12);
    EXPECT_EQ(cam.pollEvents, 6);
    EXPECT_GT(cam.refreshAlarms, 0);
}

TEST_F(TickTest, ExpiryFollowsTheSwitches) {
    cam.AlarmOn(1, "old alarm", 0, 1);
    cam.AuxOn(2, "old aux", 0);
    rec.Clear();
    clock.Advance(241 * fwtest::kSecond);
    cam.m_alarmExpiry = false;
    cam.Tick();
    EXPECT_TRUE(rec.Of("alarm").empty());
    EXPECT_EQ(rec.Of("aux").size(), 1u);
    cam.m_alarmExpiry = true;
    Pass(1000);
    EXPECT_EQ(rec.Of("alarm").size(), 1u);
    EXPECT_TRUE(cam.m_alarms.empty());
}

TEST_F(TickTest, ConfigurationPollEveryThirdCycle) {
    cam.m_configPollRounds = 3;
    cam.configAvailable = true;
    cam.configText = "cfg-A";
    int cycles = 0;
    auto cycle = [&] {  // one 5-second cycle
        Pass(cycles < 2 ? 1000 : 5001);
        ++cycles;
    };
    cycle();
    cycle();
    EXPECT_EQ(cam.configAsks, 0);
    cycle();
    EXPECT_EQ(cam.configAsks, 1);
    EXPECT_EQ(rec.Of("config"), (std::vector<Notice>{{"config", {}, "cfg-A"}}));
    EXPECT_EQ(cam.m_lastConfig, "cfg-A");
    for (int i = 0; i < 3; ++i) cycle();  // unchanged text: no notice
    EXPECT_EQ(cam.configAsks, 2);
    EXPECT_EQ(rec.Of("config").size(), 1u);
    cam.configText = "cfg-B";
    for (int i = 0; i < 3; ++i) cycle();
    EXPECT_EQ(cam.configAsks, 3);
    EXPECT_EQ(rec.Of("config").size(), 2u);
    EXPECT_EQ(rec.Of("config").back().text, "cfg-B");

    cam.SetConfigChangedClbk(nullptr, nullptr, nullptr);  // without a callback nothing is asked
    for (int i = 0; i < 6; ++i) cycle();
    EXPECT_EQ(cam.configAsks, 3);
}

TEST_F(TickTest, StopRequestEndsThePassEarly) {
    cam.m_ioEnabled = 1;
    cam.m_motionEnabled = 1;
    cam.m_motionThread.RequestStop();
    cam.Tick();
    EXPECT_EQ(cam.refreshSwitches + cam.refreshAlarms + cam.pollEvents + cam.pollIO, 0);
}

// The tick thread with virtual time: every pass sleeps what is left of its second.
TEST(MotionThreadTest, PausesFillTheSecond) {
    FakeClock clock;
    TestCamera cam;
    cam.m_clock = &clock;
    cam.fakeClock = &clock;
    cam.m_motionEnabled = 1;
    auto stream = std::make_shared<FakeStream>();
    stream->connected = true;
    cam.m_streams[0] = stream;
    cam.m_motionThreadEnabled = true;

    // The pauses while the device stays connected (the last pass, after the stream went
    // away, may rest a full second).
    auto runFor = [&](uint64_t tickMs) {
        cam.tickTakesMs = tickMs;
        clock.ClearSleeps();
        EXPECT_EQ(cam.HostConnect(0), 0);
        while (cam.pollEvents < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto sleeps = clock.Sleeps();
        cam.HostDeviceDisconnect();
        EXPECT_FALSE(cam.m_motionThread.IsRunning());
        cam.pollEvents = 0;
        return sleeps;
    };
    auto sleeps = runFor(200);
    ASSERT_GE(sleeps.size(), 10u);
    for (uint32_t s : sleeps) EXPECT_EQ(s, 800u);
    EXPECT_TRUE(runFor(1500).empty());  // a pass longer than a second is followed by the next at once
    sleeps = runFor(0);
    ASSERT_GE(sleeps.size(), 10u);
    for (uint32_t s : sleeps) EXPECT_EQ(s, 1000u);
}

TEST(MotionThreadTest, StopDuringPauseEndsAtOnce) {
    TestCamera cam;  // the real clock
    cam.m_motionEnabled = 1;
    auto stream = std::make_shared<FakeStream>();
    stream->connected = true;
    cam.m_streams[0] = stream;
    ASSERT_EQ(cam.HostConnect(0), 0);
    while (cam.pollEvents < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // well inside the pause
    const auto t0 = std::chrono::steady_clock::now();
    cam.HostDeviceDisconnect();
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::milliseconds(300));  // the pause has 950 ms left
    EXPECT_FALSE(cam.m_motionThread.IsRunning());
    EXPECT_TRUE(cam.m_motionThread.IsFinished());
    EXPECT_EQ(cam.pollEvents, 1);
}

TEST(MotionThreadTest, NullDeviceStartsNoThread) {
    const auto t0 = std::chrono::steady_clock::now();
    {
        CNCMotionThread thread(nullptr);
        EXPECT_FALSE(thread.Start());
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_FALSE(thread.IsStopRequested());
        thread.RequestStop();
        EXPECT_TRUE(thread.IsStopRequested());
        EXPECT_FALSE(thread.IsFinished());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
}

TEST(MotionThreadTest, FinishedThreadIsJoinedByTheNextStartOrStop) {
    FakeClock clock;
    TestCamera cam;
    cam.m_clock = &clock;
    ASSERT_TRUE(cam.m_motionThread.Start());
    cam.m_motionThread.RequestStop();
    while (cam.m_motionThread.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(cam.m_motionThread.IsFinished());
    ASSERT_TRUE(cam.m_motionThread.Start());  // joins the ended body, runs a new one
    EXPECT_TRUE(cam.m_motionThread.IsActive());
    EXPECT_FALSE(cam.m_motionThread.IsFinished());
    cam.StopMotionThread();
    EXPECT_FALSE(cam.m_motionThread.IsRunning());
}

// A connected device on virtual time whose first tick cycle reports a changed configuration:
// the configuration callback is where the cases act on the tick thread.
std::shared_ptr<FakeStream> PrepareConfigNotice(TestCamera& cam, FakeClock& clock) {
    cam.m_clock = &clock;
    cam.fakeClock = &clock;
    auto stream = std::make_shared<FakeStream>();
    stream->connected = true;
    cam.m_streams[0] = stream;
    cam.m_configPollRounds = 1;  // the first cycle asks for the configuration
    cam.configAvailable = true;
    cam.configText = "cfg-1";
    return stream;
}

// A host callback on the tick thread that disconnects the device stops the thread from
// inside: the thread ends itself and is joined by the next Connect or stop, never freed
// while it runs (the address sanitizer build sees a use after free otherwise).
TEST(MotionThreadTest, CallbackOnTheTickThreadThatDisconnectsEndsItWithoutFreeingIt) {
    struct Case {
        const char* name;
        std::function<void(TestCamera&)> fromCallback;  // as the host's export does it
        bool keepsRunning;
    };
    const Case cases[] = {
        {"DeviceDisconnect", [&](TestCamera& cam) { cam.HostDeviceDisconnect(); }, false},
        {"Disconnect of the last stream", [&](TestCamera& cam) { cam.HostDisconnect(0); }, false},
        {"Disconnect, then Connect again",
         [&](TestCamera& cam) {
             cam.HostDisconnect(0);
             cam.HostConnect(0);
         },
         true},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        TestCamera cam;
        auto stream = PrepareConfigNotice(cam, clock);
        struct Context {
            TestCamera* cam;
            const Case* c;
            std::atomic<int> calls{0};
            std::atomic<bool> onTickThread{false};
        } ctx{&cam, &c};
        // Registered once Connect has returned (its tick thread starts before the stream's bit
        // is set), so the callback sees a connected device.
        ASSERT_EQ(cam.HostConnect(0), 0) << c.name;
        cam.SetConfigChangedClbk(
            [](void*, const char*, void* a) {
                auto* x = static_cast<Context*>(a);
                if (x->calls.load() != 0) return;
                x->onTickThread = x->cam->m_motionThread.OnThisThread();
                x->c->fromCallback(*x->cam);
                ++x->calls;
            },
            &ctx, nullptr);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ctx.calls.load() == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(ctx.calls.load(), 1) << c.name;
        EXPECT_TRUE(ctx.onTickThread.load()) << c.name;
        if (c.keepsRunning) {
            EXPECT_TRUE(cam.m_motionThread.IsActive()) << c.name;
            const int passes = cam.pollIO.load();
            cam.m_ioEnabled = 1;
            while (cam.pollIO.load() < passes + 2 && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_GE(cam.pollIO.load(), passes + 2) << c.name << ": the thread goes on ticking";
        } else {
            while (cam.m_motionThread.IsRunning() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_FALSE(cam.m_motionThread.IsRunning()) << c.name << ": the thread ended itself";
            EXPECT_TRUE(cam.m_motionThread.IsFinished()) << c.name;
            EXPECT_EQ(cam.m_connectedStreams.load(), 0u) << c.name;
            // The next Connect joins the ended thread and starts a new one.
            stream->connected = true;
            ASSERT_EQ(cam.HostConnect(0), 0) << c.name;
            EXPECT_TRUE(cam.m_motionThread.IsActive()) << c.name;
        }
        cam.HostDeviceDisconnect();
        EXPECT_FALSE(cam.m_motionThread.IsRunning()) << c.name;
    }
}

}  // namespace

namespace {

// A callback on the tick thread disconnects the last stream (the tick asks itself to stop),
// a host thread's call then waits to join the tick, and the callback connects again: the
// tick goes on, and the waiting host call returns with the callback instead of waiting for
// an end that never comes.
TEST(MotionThreadTest, AHostCallWaitingToJoinTheTickReturnsWhenACallbackConnectsAgain) {
    FakeClock clock;
    TestCamera cam;
    PrepareConfigNotice(cam, clock);
    struct Context {
        TestCamera* cam;
        std::atomic<bool> hostGo{false};
        std::atomic<bool> returned{false};
        std::atomic<int> calls{0};
    } ctx{&cam};
    ASSERT_EQ(cam.HostConnect(0), 0);
    cam.SetConfigChangedClbk(
        [](void*, const char*, void* a) {
            auto* x = static_cast<Context*>(a);
            if (x->calls++ != 0) return;
            x->cam->HostDisconnect(0);
            x->hostGo = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the host call waits meanwhile
            x->cam->HostConnect(0);
            x->returned = true;
        },
        &ctx, nullptr);
    std::atomic<bool> hostDone{false};
    std::thread host([&] {
        while (!ctx.hostGo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cam.HostUpdateData();
        hostDone = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ctx.returned.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ctx.returned.load());
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!hostDone.load() && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(hostDone.load()) << "the host call waits for a tick that goes on";
    EXPECT_TRUE(cam.m_motionThread.IsActive());
    cam.HostDeviceDisconnect();  // ends the tick (and frees a stuck host call)
    host.join();
    EXPECT_FALSE(cam.m_motionThread.IsRunning());
}

}  // namespace
