// Callbacks that call back in, through the built library as a host calls it: every
// callback kind calls a stop (Disconnect, Quit, AbortImport, SetAuxValue) of its own device
// from inside itself, while a host thread makes the same stop at the same moment. Nothing
// may hang, crash or reach the host once the device has ended. The sanitizer builds run
// the same table (use after free, data races, lock order).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/devsim_fixture.h"
#include "support/plugin_settings.h"
#include "support/timing_bounds.h"
#include "support/wait_for.h"
#include "tools/testhost/plugin_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using halvex_test::DevSim;
using halvex_test::WaitFor;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr long kStopBoundMs = 1500;
#else
constexpr long kStopBoundMs = 1000;
#endif
constexpr int32_t kImportId = 7;

long MsSince(Clock::time_point t0) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

enum class Kind { Video, Audio, Metadata, Alarm, AlarmState, Aux, AuxState, Config, FwPiece, FwFinal, ImportFrame, ImportStatus,
                  ImportMetadata };
enum class Action { Disconnect, Quit, AbortImport, SetAuxValue };

const char* Name(Kind k) {
    static const char* const names[] = {"video",     "audio",      "metadata",       "alarm",
                                        "alarm state", "aux",      "aux state",      "configuration changed",
                                        "firmware piece", "firmware final status", "import frame", "import status",
                                        "import metadata"};
    return names[static_cast<int>(k)];
}
const char* Name(Action a) {
    static const char* const names[] = {"Disconnect", "Quit", "AbortImport", "SetAuxValue"};
    return names[static_cast<int>(a)];
}

// Once `settleMs` have passed after the devices ended, no callback reaches the host any more.
void ExpectNoMoreCallbacks(const std::atomic<long>& callbacks, int settleMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    const long settled = callbacks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(callbacks.load(), settled) << "a callback after the device ended";
}

// One case: the device, the callback that acts and what the two sides saw.
struct Probe {
    const testhost::PluginApi* api = nullptr;
    HalvexDevice dev = nullptr;
    Kind kind = Kind::Video;
    Action action = Action::Disconnect;
    std::atomic<bool> fired{false};
    std::atomic<bool> hostGo{false};
    std::atomic<bool> callbackReturned{false};
    std::atomic<long> callbackMs{-1};
    std::atomic<long> callbacks{0};  // every callback of the device, acting or not
};

void Act(Probe* p) {
    const testhost::PluginApi& api = *p->api;
    switch (p->action) {
        case Action::Disconnect: api.Disconnect(p->dev, 0); break;
        case Action::Quit: api.Quit(p->dev); break;
        case Action::AbortImport: api.AbortImport(kImportId, p->dev); break;
        case Action::SetAuxValue: api.SetAuxValue(0, 1, p->dev); break;
    }
}

// The host thread's side of the same stop; Quit's is a Disconnect (the handle of a device
// that is quit is not to be used again).
void HostStop(Probe* p) {
    const testhost::PluginApi& api = *p->api;
    if (p->action == Action::Quit) {
        api.Disconnect(p->dev, 0);
    } else {
        Act(p);
    }
}

void OnCallback(void* ctxA, Kind kind) {
    auto* p = static_cast<Probe*>(ctxA);
    ++p->callbacks;
    if (kind != p->kind || p->fired.exchange(true)) return;
    p->hostGo = true;
    // The host thread's call of a device that is quit must have begun before the Quit: a
    // handle is not to be used once Quit may have ended the device.
    if (p->action == Action::Quit) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto t0 = Clock::now();
    Act(p);
    p->callbackMs = MsSince(t0);
    p->callbackReturned = true;
}

void HALVEX_STDCALL Video(void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t, void* a) {
    OnCallback(a, Kind::Video);
}
void HALVEX_STDCALL Audio(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, AudioInfo*, void* a) {
    OnCallback(a, Kind::Audio);
}
void HALVEX_STDCALL Metadata(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, void* a) {
    OnCallback(a, Kind::Metadata);
}
void HALVEX_STDCALL Alarm(void*, int32_t, int32_t, const char*, int32_t, int32_t, void* a) { OnCallback(a, Kind::Alarm); }
void HALVEX_STDCALL AlarmState(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, void* a) {
    OnCallback(a, Kind::AlarmState);
}
void HALVEX_STDCALL Aux(void*, int32_t, int32_t, const char*, int32_t, void* a) { OnCallback(a, Kind::Aux); }
void HALVEX_STDCALL AuxState(void*, int32_t, int32_t, void* a) { OnCallback(a, Kind::AuxState); }
void HALVEX_STDCALL Config(void*, const char*, void* a) { OnCallback(a, Kind::Config); }
// 0 asks for the next piece, and is the final status of an upgrade that went well: the
// final-status case hands the whole image over in one piece, so it is asked for none.
void HALVEX_STDCALL Firmware(void*, int32_t status, void* a) {
    const bool wholeImage = static_cast<Probe*>(a)->kind == Kind::FwFinal;
    OnCallback(a, status == 0 && !wholeImage ? Kind::FwPiece : Kind::FwFinal);
}
void HALVEX_STDCALL ImportVideo(void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t, int32_t,
                                void* a) {
    OnCallback(a, Kind::ImportFrame);
}
void HALVEX_STDCALL ImportStatus(void*, int32_t, int32_t, const char*, void* a) { OnCallback(a, Kind::ImportStatus); }

uint64_t NowFileTime() {
    return 116444736000000000ull + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                             std::chrono::system_clock::now().time_since_epoch())
                                                             .count()) *
                                       10;
}

// Makes the device call the callback of `kind` (after Connect, except for video, whose
// Connect is still running when the first frame comes).
void Trigger(DevSim& sim, const testhost::PluginApi& api, HalvexDevice dev, Kind kind, const std::string& image,
             long since) {
    constexpr uint64_t kSecond = 10000000;
    // Events go to the subscriptions that exist: wait for this device's.
    if (kind == Kind::AlarmState || kind == Kind::AuxState || kind == Kind::Config) {
        WaitFor([&] { return !sim.Log("cam1", {{"soap_op", "Subscribe"}}, since).empty(); }, 10000);
    }
    // A switch's state counts once the switches are known.
    if (kind == Kind::AuxState) {
        WaitFor([&] { return !sim.Log("cam1", {{"soap_op", "GetSwitches"}}, since).empty(); }, 10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    switch (kind) {
        // Both states, so one differs from what the device listed (earlier cases leave it either way).
        case Kind::AlarmState:
            sim.QueueEventJson("cam1", R"({"events": [{"name": "alarm.state", "source": "motion.1", "value": "on"},
                                                      {"name": "alarm.state", "source": "motion.1", "value": "off"}]})");
            break;
        case Kind::AuxState: sim.QueueEvent("cam1", "switch.state", "relay.1", "on"); break;
        case Kind::Config: sim.QueueEvent("cam1", "system.confighash", "system", "cfg-reentrant"); break;
        case Kind::FwPiece:
            api.FirmwareUpgrade(image.data(), 1000, static_cast<int32_t>(image.size()), 0, 0, dev);
            break;
        case Kind::FwFinal:
            api.FirmwareUpgrade(image.data(), static_cast<int32_t>(image.size()), static_cast<int32_t>(image.size()), 1, 0,
                                dev);
            break;
        case Kind::ImportFrame:
        case Kind::ImportStatus:
        case Kind::ImportMetadata: {
            const uint64_t start = NowFileTime() - 600 * kSecond;
            api.StartImport(kImportId, 0, start, start + 10 * kSecond, 100000, 0, dev);
            break;
        }
        default: break;  // live media, alarm and aux come with the connection and the first ticks
    }
}

}  // namespace

TEST(ReentrantCallbacks, EveryCallbackKindCallsEveryStopWhileAHostThreadStopsToo) {
    if (!DevSim::InNetworkNamespace()) GTEST_SKIP() << "needs netns-run";
    DevSim sim;
    ASSERT_TRUE(sim.StartFile(DevSim::DefaultScenarioPath())) << sim.error();
    const std::string scenario = DevSim::ReadFile(DevSim::DefaultScenarioPath());
    halvex_test::WritePluginSettings(sim, scenario);
    // Short event polls, so the tick comes round to the switches soon.
    ASSERT_TRUE(sim.SetState("cam1", R"({"media": {"ffmpeg": "off", "export_max_frames": 50}, "max_wait_s": 0.3})"));

    testhost::PluginLibrary plugin(testhost::PluginPath());
    ASSERT_TRUE(plugin.missing().empty());
    const testhost::PluginApi& api = plugin.api();
    unsigned char first = 0, models = 0;
    api.registerPlugin(&first, &models);
    const std::string image(5000, '\x5a');

    const Kind kinds[] = {Kind::Video,  Kind::Audio,    Kind::Metadata, Kind::Alarm,       Kind::AlarmState,
                          Kind::Aux,    Kind::AuxState, Kind::Config,   Kind::FwPiece,     Kind::FwFinal,
                          Kind::ImportFrame, Kind::ImportStatus};
    const Action actions[] = {Action::Disconnect, Action::Quit, Action::AbortImport, Action::SetAuxValue};
    int id = 300;
    const char* only = std::getenv("REENTRANT_ONLY");
    for (Kind kind : kinds) {
        if (only && std::string(Name(kind)) != only) continue;
        for (Action action : actions) {
            SCOPED_TRACE(std::string(Name(kind)) + " callback x " + Name(action));
            sim.ClearFaults("cam1");
            Probe p;
            p.api = &api;
            p.kind = kind;
            p.action = action;
            p.dev = api.createDevice_3(id++, "admin", "secret", 8443, "127.0.0.10");
            ASSERT_NE(p.dev, nullptr);
            api.SetVideoClbk(&Video, &p, nullptr, p.dev);
            api.SetAudioClbk(&Audio, &p, nullptr, p.dev);
            api.SetMetaDataClbk(&Metadata, &p, nullptr, p.dev);
            api.SetAlarmClbk(&Alarm, &AlarmState, &p, nullptr, p.dev);
            api.SetAuxClbk(&Aux, &AuxState, &p, nullptr, p.dev);
            api.SetConfigChangedClbk(&Config, &p, nullptr, p.dev);
            api.SetFwUploadClbk(&Firmware, &p, nullptr, p.dev);
            api.SetImportClbk(&ImportVideo, nullptr, nullptr, &ImportStatus, &p, nullptr, p.dev);
            api.SetMotionEnabled(1, p.dev);
            api.SetIOEnabled(1, p.dev);

            // The host thread stops as soon as the callback acts.
            long hostMs = -1;
            std::thread host([&] {
                const auto until = Clock::now() + std::chrono::seconds(20);
                while (!p.hostGo.load()) {
                    if (Clock::now() > until) return;
                    std::this_thread::yield();
                }
                const auto t0 = Clock::now();
                HostStop(&p);
                hostMs = MsSince(t0);
            });
            // Video: the first frame comes while Connect still waits for the talk-back outputs.
            std::thread connect;
            if (kind == Kind::Video) {
                ASSERT_TRUE(sim.SetFaults("cam1", R"({"soap": {"GetAudioOutputs": "hang"}})"));
                connect = std::thread([&] { api.Connect(p.dev, 0); });
            } else {
                // Audio and metadata may come, and stop the stream, while Connect still runs.
                const long since = sim.LastLogSeq();
                const int32_t connected = api.Connect(p.dev, 0);
                if (kind == Kind::Audio || kind == Kind::Metadata) {
                    EXPECT_TRUE(connected == 0 || connected == 3) << connected;
                } else {
                    EXPECT_EQ(connected, 0);
                }
                Trigger(sim, api, p.dev, kind, image, since);
            }

            EXPECT_TRUE(WaitFor([&] { return p.fired.load(); }, 20000)) << "the callback never came";
            EXPECT_TRUE(WaitFor([&] { return p.callbackReturned.load(); }, 20000)) << "the callback never returned";
            host.join();
            if (connect.joinable()) connect.join();
            EXPECT_LT(p.callbackMs.load(), kStopBoundMs) << "the stop inside the callback";
            EXPECT_LT(hostMs, kStopBoundMs) << "the host thread's stop";

            if (action != Action::Quit || !p.fired.load()) {
                const auto t0 = Clock::now();
                api.Quit(p.dev);
                EXPECT_LT(MsSince(t0), kStopBoundMs) << "the Quit after it";
            }
            // The device has ended (a Quit from inside ends it once its threads are gone).
            ExpectNoMoreCallbacks(p.callbacks, 150);
        }
    }
}

namespace {

// The simulator and the plug-in, loaded and registered once for the tests of this suite
// (as a host loads it once).
class ReentrantHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!DevSim::InNetworkNamespace()) return;
        sim_ = new DevSim;
        if (!sim_->StartFile(DevSim::DefaultScenarioPath())) return;
        halvex_test::WritePluginSettings(*sim_, DevSim::ReadFile(DevSim::DefaultScenarioPath()));
        plugin_ = new testhost::PluginLibrary(testhost::PluginPath());
        unsigned char first = 0, models = 0;
        if (plugin_->missing().empty()) plugin_->api().registerPlugin(&first, &models);
    }
    static void TearDownTestSuite() {
        // Devices quit from inside are destroyed by their own last threads: the unload waits
        // for them.
        delete plugin_;
        plugin_ = nullptr;
        delete sim_;
        sim_ = nullptr;
    }
    // `state`: the simulated camera's state for the test.
    void Start(const char* state) {
        if (!DevSim::InNetworkNamespace()) GTEST_SKIP() << "needs netns-run";
        ASSERT_TRUE(sim_ != nullptr && sim_->running()) << (sim_ != nullptr ? sim_->error() : "");
        ASSERT_TRUE(plugin_ != nullptr && plugin_->missing().empty());
        ASSERT_TRUE(sim_->SetState("cam1", state));
        api = &plugin_->api();
    }
    HalvexDevice NewCamera() { return api->createDevice_3(nextId_++, "admin", "secret", 8443, "127.0.0.10"); }
    DevSim& sim() { return *sim_; }

    const testhost::PluginApi* api = nullptr;

private:
    static DevSim* sim_;
    static testhost::PluginLibrary* plugin_;
    static int nextId_;
};

DevSim* ReentrantHost::sim_ = nullptr;
testhost::PluginLibrary* ReentrantHost::plugin_ = nullptr;
int ReentrantHost::nextId_ = 500;

// Devices in a ring: the video callback of each acts on the next one once every device is
// inside its callback, so each action waits for a callback that itself waits.
enum class RingAction { Quit, Disconnect };

struct Ring {
    static constexpr int kMax = 3;
    const testhost::PluginApi* api = nullptr;
    int size = 0;
    HalvexDevice devs[kMax] = {};
    RingAction actions[kMax] = {};  // what the callback of device i does to device i + 1
    std::atomic<bool> armed{false};
    std::atomic<int> inside{0};
    std::atomic<int> returned{0};
    std::atomic<long> slowestMs{0};
    std::atomic<long> callbacks{0};
    std::atomic<long> frames[kMax] = {};
    std::atomic<bool> fired[kMax] = {};
};

struct RingMember {
    Ring* ring;
    int index;
};

void HALVEX_STDCALL RingVideo(void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t, void* a) {
    const auto* m = static_cast<RingMember*>(a);
    Ring& r = *m->ring;
    ++r.callbacks;
    ++r.frames[m->index];
    if (!r.armed.load() || r.fired[m->index].exchange(true)) return;
    ++r.inside;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (r.inside.load() < r.size && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int next = (m->index + 1) % r.size;
    const auto t0 = Clock::now();
    if (r.actions[m->index] == RingAction::Quit) {
        r.api->Quit(r.devs[next]);
    } else {
        r.api->Disconnect(r.devs[next], 0);
    }
    const long ms = MsSince(t0);
    long slowest = r.slowestMs.load();
    while (ms > slowest && !r.slowestMs.compare_exchange_weak(slowest, ms)) {
    }
    ++r.returned;
}

}  // namespace

// Callbacks of several devices quit (or disconnect) each other, each waiting for a
// callback that waits too: every call returns within the bound and no callback comes
// once the devices have ended.
TEST_F(ReentrantHost, CallbacksOfDevicesThatQuitEachOtherDoNotDeadlock) {
    Start(R"({"media": {"ffmpeg": "off"}})");
    if (IsSkipped()) return;
    struct Case {
        const char* name;
        int size;
        RingAction actions[Ring::kMax];
    };
    const Case cases[] = {
        {"two devices quit each other", 2, {RingAction::Quit, RingAction::Quit}},
        {"three devices quit in a ring", 3, {RingAction::Quit, RingAction::Quit, RingAction::Quit}},
        {"one quits the other, which disconnects the first", 2, {RingAction::Quit, RingAction::Disconnect}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring;
        ring.api = api;
        ring.size = c.size;
        RingMember members[Ring::kMax];
        for (int i = 0; i < c.size; ++i) {
            members[i] = {&ring, i};
            ring.actions[i] = c.actions[i];
            ring.devs[i] = NewCamera();
            ASSERT_NE(ring.devs[i], nullptr);
            api->SetVideoClbk(&RingVideo, &members[i], nullptr, ring.devs[i]);
            ASSERT_EQ(api->Connect(ring.devs[i], 0), 0);
        }
        for (int i = 0; i < c.size; ++i) {
            ASSERT_TRUE(WaitFor([&] { return ring.frames[i].load() > 0; }, 10000)) << "device " << i << " streams";
        }
        ring.armed = true;
        EXPECT_TRUE(WaitFor([&] { return ring.returned.load() == c.size; }, 20000)) << "the callbacks never returned";
        EXPECT_LT(ring.slowestMs.load(), kStopBoundMs);
        // The devices nobody quit end now.
        for (int i = 0; i < c.size; ++i) {
            const int previous = (i + c.size - 1) % c.size;
            if (c.actions[previous] != RingAction::Quit) {
                const auto t0 = Clock::now();
                api->Quit(ring.devs[i]);
                EXPECT_LT(MsSince(t0), kStopBoundMs) << "the Quit after it";
            }
        }
        ExpectNoMoreCallbacks(ring.callbacks, 300);
    }
}

namespace {

// A stream connected again from its own video callback, or from a host thread while that
// callback runs.
enum class Restart { DisconnectConnectInside, ConnectInside, HostConnectDuringSlowCallback };

struct RestartProbe {
    const testhost::PluginApi* api = nullptr;
    HalvexDevice dev = nullptr;
    Restart how = Restart::ConnectInside;
    std::atomic<bool> armed{false};
    std::atomic<bool> fired{false};
    std::atomic<bool> hostGo{false};
    std::atomic<bool> returned{false};
    std::atomic<int> connectResult{-100};
    std::atomic<long> frames{0};
    std::atomic<long> framesAtReturn{0};
};

void HALVEX_STDCALL RestartVideo(void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t, void* a) {
    auto* p = static_cast<RestartProbe*>(a);
    ++p->frames;
    if (!p->armed.load() || p->fired.exchange(true)) return;
    switch (p->how) {
        case Restart::DisconnectConnectInside:
            p->api->Disconnect(p->dev, 0);
            p->connectResult = p->api->Connect(p->dev, 0);
            break;
        case Restart::ConnectInside: p->connectResult = p->api->Connect(p->dev, 0); break;
        case Restart::HostConnectDuringSlowCallback:
            p->hostGo = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            break;
    }
    p->framesAtReturn = p->frames.load();
    p->returned = true;
}

const char* Name(Restart r) {
    static const char* const names[] = {"Disconnect and Connect inside the video callback",
                                        "Connect inside the video callback",
                                        "a host thread's Connect while the video callback runs"};
    return names[static_cast<int>(r)];
}

}  // namespace

// The stream comes back: Connect returns 0 and frames flow again within a second of the
// callback's return.
TEST_F(ReentrantHost, AStreamConnectedAgainFromItsCallbackOrWhileItRunsComesBack) {
    Start(R"({"media": {"ffmpeg": "off"}})");
    if (IsSkipped()) return;
    for (Restart how : {Restart::DisconnectConnectInside, Restart::ConnectInside, Restart::HostConnectDuringSlowCallback}) {
        SCOPED_TRACE(Name(how));
        RestartProbe p;
        p.api = api;
        p.how = how;
        p.dev = NewCamera();
        ASSERT_NE(p.dev, nullptr);
        api->SetVideoClbk(&RestartVideo, &p, nullptr, p.dev);
        ASSERT_EQ(api->Connect(p.dev, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return p.frames.load() > 0; }, 10000));
        std::thread host([&] {
            if (how != Restart::HostConnectDuringSlowCallback) return;
            if (!WaitFor([&] { return p.hostGo.load(); }, 10000)) return;
            p.connectResult = api->Connect(p.dev, 0);
        });
        p.armed = true;
        ASSERT_TRUE(WaitFor([&] { return p.returned.load(); }, 20000)) << "the callback never returned";
        const auto returnedAt = Clock::now();
        EXPECT_TRUE(WaitFor([&] { return p.frames.load() > p.framesAtReturn.load() + 3; }, 1000 + kStopBoundMs))
            << "no frames after the callback returned";
        host.join();
        EXPECT_EQ(p.connectResult.load(), 0);
        if (p.frames.load() > p.framesAtReturn.load() + 3) {
            EXPECT_LT(MsSince(returnedAt), 1000 + kStopBoundMs);
        }
        EXPECT_EQ(api->IsConnected(p.dev, 0), 1);
        api->Quit(p.dev);
    }
}

namespace {

// The live metadata callback quits the device from inside and then stays a while; the
// import has metadata to deliver meanwhile.
struct QuitFromInsideProbe {
    const testhost::PluginApi* api = nullptr;
    HalvexDevice dev = nullptr;
    std::atomic<long> importCallbacks{0};
    std::atomic<long> afterQuit{0};
    std::atomic<bool> fired{false};
    std::atomic<bool> quitReturned{false};
    std::atomic<bool> returned{false};
};

void CountImport(void* a) {
    auto* p = static_cast<QuitFromInsideProbe*>(a);
    ++p->importCallbacks;
    if (p->quitReturned.load()) ++p->afterQuit;
}
void HALVEX_STDCALL QuitLiveMetadata(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, void* a) {
    auto* p = static_cast<QuitFromInsideProbe*>(a);
    if (p->quitReturned.load()) ++p->afterQuit;
    if (p->importCallbacks.load() < 3 || p->fired.exchange(true)) return;
    // The import comes to its next metadata packets meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    p->api->Quit(p->dev);
    p->quitReturned = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p->returned = true;
}
void HALVEX_STDCALL CountImportVideo(void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t,
                                     int32_t, void* a) {
    CountImport(a);
}
void HALVEX_STDCALL CountImportMetadata(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t,
                                        void* a) {
    CountImport(a);
}

}  // namespace

// No callback of the device starts once a Quit from inside one of its callbacks has
// returned: neither the live metadata nor the import's, which goes on meanwhile.
TEST_F(ReentrantHost, NoCallbackStartsAfterAQuitFromInsideHasReturned) {
    Start(R"({"media": {"ffmpeg": "off", "export_max_frames": 100000, "export_metadata": true,
                        "metadata_every": 2}})");
    if (IsSkipped()) return;
    QuitFromInsideProbe p;
    p.api = api;
    p.dev = NewCamera();
    ASSERT_NE(p.dev, nullptr);
    api->SetVideoClbk(nullptr, &p, nullptr, p.dev);
    api->SetMetaDataClbk(&QuitLiveMetadata, &p, nullptr, p.dev);
    api->SetImportClbk(&CountImportVideo, nullptr, &CountImportMetadata, nullptr, nullptr, nullptr, p.dev);
    ASSERT_EQ(api->Connect(p.dev, 0), 0);
    const uint64_t start = NowFileTime() - 7200ull * 10000000ull;
    ASSERT_EQ(api->StartImport(kImportId, 0, start, start + 3600ull * 10000000ull, 1 << 30, 0, p.dev), 0);
    ASSERT_TRUE(WaitFor([&] { return p.returned.load(); }, 20000)) << "the Quit never came";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(p.afterQuit.load(), 0) << "callbacks after the Quit returned";
}

namespace {

// Two devices whose callbacks stop each other: a callback of A (of the kind under test)
// disconnects B while B's video callback disconnects A (or aborts A's import). Each side
// acts once the other is inside its callback; A stays inside a while first, so that A's
// other threads (its live reader with its metadata packets) come round meanwhile.
struct CrossPair {
    const testhost::PluginApi* api = nullptr;
    HalvexDevice a = nullptr;
    HalvexDevice b = nullptr;
    Kind kind = Kind::Video;
    bool bAborts = false;  // B's callback aborts A's import instead of disconnecting A
    std::atomic<bool> armed{false};
    std::atomic<bool> aFired{false};
    std::atomic<bool> bFired{false};
    std::atomic<bool> aInside{false};
    std::atomic<bool> bInside{false};
    std::atomic<int> returned{0};
    std::atomic<long> slowestMs{0};
    std::atomic<long> callbacks{0};
};

struct CrossSide {
    CrossPair* pair;
    bool isA;
};

void WaitUntilSet(const std::atomic<bool>& flag) {
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (!flag.load() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void OnCrossCallback(void* ctxA, Kind kind) {
    const auto* side = static_cast<CrossSide*>(ctxA);
    CrossPair& p = *side->pair;
    ++p.callbacks;
    if (!p.armed.load()) return;
    if (side->isA) {
        if (kind != p.kind || p.aFired.exchange(true)) return;
        p.aInside = true;
        WaitUntilSet(p.bInside);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } else {
        if (kind != Kind::Video || !p.aInside.load() || p.bFired.exchange(true)) return;
        p.bInside = true;
    }
    const auto t0 = Clock::now();
    if (!side->isA && p.bAborts) {
        p.api->AbortImport(kImportId, p.a);
    } else {
        p.api->Disconnect(side->isA ? p.b : p.a, 0);
    }
    const long ms = MsSince(t0);
    long slowest = p.slowestMs.load();
    while (ms > slowest && !p.slowestMs.compare_exchange_weak(slowest, ms)) {
    }
    ++p.returned;
}

void HALVEX_STDCALL CrossVideo(void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t, void* a) {
    OnCrossCallback(a, Kind::Video);
}
void HALVEX_STDCALL CrossAudio(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, AudioInfo*, void* a) {
    OnCrossCallback(a, Kind::Audio);
}
void HALVEX_STDCALL CrossMetadata(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, void* a) {
    OnCrossCallback(a, Kind::Metadata);
}
void HALVEX_STDCALL CrossAlarm(void*, int32_t, int32_t, const char*, int32_t, int32_t, void* a) {
    OnCrossCallback(a, Kind::Alarm);
}
void HALVEX_STDCALL CrossAlarmState(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, void* a) {
    OnCrossCallback(a, Kind::AlarmState);
}
void HALVEX_STDCALL CrossAux(void*, int32_t, int32_t, const char*, int32_t, void* a) { OnCrossCallback(a, Kind::Aux); }
void HALVEX_STDCALL CrossAuxState(void*, int32_t, int32_t, void* a) { OnCrossCallback(a, Kind::AuxState); }
void HALVEX_STDCALL CrossConfig(void*, const char*, void* a) { OnCrossCallback(a, Kind::Config); }
void HALVEX_STDCALL CrossFirmware(void*, int32_t status, void* a) {
    const bool wholeImage = static_cast<CrossSide*>(a)->pair->kind == Kind::FwFinal;
    OnCrossCallback(a, status == 0 && !wholeImage ? Kind::FwPiece : Kind::FwFinal);
}
void HALVEX_STDCALL CrossImportVideo(void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t,
                                     int32_t, void* a) {
    OnCrossCallback(a, Kind::ImportFrame);
}
void HALVEX_STDCALL CrossImportMetadata(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t,
                                        void* a) {
    OnCrossCallback(a, Kind::ImportMetadata);
}
void HALVEX_STDCALL CrossImportStatus(void*, int32_t, int32_t, const char*, void* a) {
    OnCrossCallback(a, Kind::ImportStatus);
}

}  // namespace

// A callback of device A stops device B while B's video callback stops A, for every kind
// of A's callbacks: both calls return within the bound. No plug-in lock is held across a
// host callback, so no thread of A waits, behind A's callback, for a lock that the stops'
// joins cannot see (A's import metadata against A's live metadata, say).
TEST_F(ReentrantHost, CallbacksOfTwoDevicesThatStopEachOtherReturnForEveryKind) {
    Start(R"({"media": {"ffmpeg": "off", "export_max_frames": 200, "export_metadata": true, "metadata_every": 1},
              "max_wait_s": 0.3})");
    if (IsSkipped()) return;
    const std::string image(5000, '\x5a');
    struct Row {
        Kind kind;
        bool bAborts;
    };
    const Row rows[] = {
        {Kind::ImportMetadata, false}, {Kind::Video, false},       {Kind::Audio, false},    {Kind::Metadata, false},
        {Kind::Alarm, false},          {Kind::AlarmState, false},  {Kind::Aux, false},      {Kind::AuxState, false},
        {Kind::Config, false},         {Kind::FwPiece, false},     {Kind::FwFinal, false},  {Kind::ImportFrame, false},
        {Kind::ImportStatus, false},
        // AbortImport from another device's callback waits for the import, unless the import's
        // own callback waits for that callback (then it only asks).
        {Kind::ImportFrame, true},     {Kind::ImportMetadata, true}, {Kind::ImportStatus, true}, {Kind::Video, true},
    };
    const char* only = std::getenv("REENTRANT_ONLY");
    for (const Row& row : rows) {
        const Kind kind = row.kind;
        if (only && std::string(Name(kind)) != only) continue;
        SCOPED_TRACE(std::string("A's ") + Name(kind) + " callback disconnects B, B's video callback " +
                     (row.bAborts ? "aborts A's import" : "disconnects A"));
        sim().ClearFaults("cam1");
        CrossPair p;
        p.api = api;
        p.kind = kind;
        p.bAborts = row.bAborts;
        CrossSide sideA{&p, true};
        CrossSide sideB{&p, false};
        p.b = NewCamera();
        p.a = NewCamera();
        ASSERT_NE(p.a, nullptr);
        ASSERT_NE(p.b, nullptr);
        api->SetVideoClbk(&CrossVideo, &sideB, nullptr, p.b);
        api->SetVideoClbk(&CrossVideo, &sideA, nullptr, p.a);
        api->SetAudioClbk(&CrossAudio, &sideA, nullptr, p.a);
        api->SetMetaDataClbk(&CrossMetadata, &sideA, nullptr, p.a);
        api->SetAlarmClbk(&CrossAlarm, &CrossAlarmState, &sideA, nullptr, p.a);
        api->SetAuxClbk(&CrossAux, &CrossAuxState, &sideA, nullptr, p.a);
        api->SetConfigChangedClbk(&CrossConfig, &sideA, nullptr, p.a);
        api->SetFwUploadClbk(&CrossFirmware, &sideA, nullptr, p.a);
        api->SetImportClbk(&CrossImportVideo, nullptr, &CrossImportMetadata, &CrossImportStatus, &sideA, nullptr, p.a);
        api->SetMotionEnabled(1, p.a);
        api->SetIOEnabled(1, p.a);
        ASSERT_EQ(api->Connect(p.b, 0), 0);
        const long since = sim().LastLogSeq();
        ASSERT_EQ(api->Connect(p.a, 0), 0);
        if (row.bAborts && kind == Kind::Video) {
            // A slow import for B's callback to abort.
            const uint64_t start = NowFileTime() - 600ull * 10000000ull;
            ASSERT_EQ(api->StartImport(kImportId, 0, start, start + 100ull * 10000000ull, 8, 0, p.a), 0);
        }
        p.armed = true;
        Trigger(sim(), *api, p.a, kind, image, since);

        EXPECT_TRUE(WaitFor([&] { return p.aFired.load(); }, 20000)) << "A's callback never came";
        if (!WaitFor([&] { return p.returned.load() == (p.bFired.load() ? 2 : 1); }, 15000)) {
            // The two devices wait for each other for ever: nothing more can be checked.
            ADD_FAILURE() << "the stops never returned";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        EXPECT_TRUE(p.bFired.load()) << "B's callback never came while A's ran";
        EXPECT_LT(p.slowestMs.load(), kStopBoundMs);
        for (HalvexDevice dev : {p.a, p.b}) {
            const auto t0 = Clock::now();
            api->Quit(dev);
            EXPECT_LT(MsSince(t0), kStopBoundMs) << "the Quit after it";
        }
        ExpectNoMoreCallbacks(p.callbacks, 150);
    }
}
