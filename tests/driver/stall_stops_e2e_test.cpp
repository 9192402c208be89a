// The host's stops against a device that stalls at one step: the simulator holds one
// request (an information-page or login request, a web-service call, the talk-back
// reply) without answering, or a connection goes to an address that never answers.
// Each stop returns within a second, the stalled work ends with it, and nothing more
// goes to the device afterwards.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver_env.h"
#include "driver/halvex_models.h"
#include "driver/host_calls.h"
#include "support/local_listener.h"
#include "support/timing_bounds.h"
#include "support/wait_for.h"

using driver_test::HostConnect;
using driver_test::HostDeviceDisconnectMs;
using driver_test::HostDisconnectMs;
using driver_test::HostQuitMs;
using driver_test::SimEnvironment;
using halvex_test::DevSim;
using halvex_test::kStopBoundMs;
using halvex_test::WaitFor;
using Clock = std::chrono::steady_clock;

namespace {

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

constexpr const char* kDevice = "cam1";
constexpr const char* kAddress = "127.0.0.10";
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;
constexpr uint64_t kSecond = 10000000;  // file-time units
const int kOn = 1;

long MsSince(Clock::time_point t0) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

uint64_t NowFileTime() {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return kUnixEpochFileTime + static_cast<uint64_t>(us.count()) * 10;
}

// Import statuses as the host receives them.
struct ImportHost {
    std::mutex m;
    std::vector<int> statuses;
    std::atomic<int> frames{0};

    static void HALVEX_STDCALL OnVideo(void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t,
                                       int32_t, void* a) {
        ++static_cast<ImportHost*>(a)->frames;
    }
    static void HALVEX_STDCALL OnStatus(void*, int32_t, int32_t status, const char*, void* a) {
        auto* h = static_cast<ImportHost*>(a);
        std::lock_guard<std::mutex> l(h->m);
        h->statuses.push_back(status);
    }
    void Attach(CHalvexBase& d) {
        d.m_videoClbk.Set({nullptr, this, nullptr});
        d.SetImportClbk(&OnVideo, nullptr, nullptr, &OnStatus, this, nullptr);
    }
    // A status other than "Import started" came: the import has ended.
    bool Ended() {
        std::lock_guard<std::mutex> l(m);
        for (int s : statuses) {
            if (s != 11) return true;
        }
        return false;
    }
};

// An hour of recorded video, an hour ago: far more frames than a case reads.
void StartLongImport(CHalvexAnalytic& d) {
    const uint64_t now = NowFileTime();
    ASSERT_EQ(d.StartImport(1, 0, now - 7200 * kSecond, now - 3600 * kSecond, 1 << 30, 0), 0);
}

// The work that stalls, and the stops that end it. Besides Connect, the import, talk-back
// and the tick's events: the host's calls that talk to the device on their own (PTZ, a
// switch, the firmware upgrade's probe and its upload, the channel list, configuration
// export and upload).
enum class Work {
    Connect, Import, Talk, Events, Ptz, Switch, FirmwareProbe, FirmwareUpload, ChannelList, ConfigExport,
    ConfigUpload, TalkSend
};
enum class StopKind { Disconnect, SetToDisconnect, DeviceDisconnect, Quit, AbortImport, FirmwareAbort, TalkOff };

const char* StopName(StopKind s) {
    static const char* const kNames[] = {"Disconnect", "SetToDisconnect", "DeviceDisconnect",
                                         "Quit",       "AbortImport",     "FirmwareAbort", "TalkOff"};
    return kNames[static_cast<int>(s)];
}

// Work that needs a connected stream first (the main proxy, the PTZ token, the talk path).
bool NeedsStream(Work w) {
    return w == Work::Import || w == Work::Talk || w == Work::Ptz || w == Work::Switch || w == Work::TalkSend;
}

// More audio in one packet than the loopback connection's buffers hold: a send to a device
// that reads nothing blocks.
constexpr int kBlockingTalkBytes = 32 << 20;

// The firmware upgrade's final statuses as the host receives them.
struct FirmwareReports {
    std::atomic<int> last{-1};
    std::atomic<int> count{0};
    static void HALVEX_STDCALL OnStatus(void*, int32_t status, void* a) {
        auto* r = static_cast<FirmwareReports*>(a);
        if (status == 0) return;  // a request for the next piece
        r->last = status;
        ++r->count;
    }
};
const std::string kFirmwareImage(4000, 'f');

// What a host call of its own answers when a stop ended it.
int StoppedResult(Work w) {
    switch (w) {
        case Work::Ptz: return 7;          // not sent
        case Work::Switch: return 7;       // not set
        case Work::ChannelList: return 3;  // stopped by a disconnect request
        case Work::ConfigExport: return 4;
        case Work::ConfigUpload: return 7;
        default: return 0;  // the firmware upgrade reports through its callback
    }
}

// A port whose accept queue is full: the kernel drops every further connection attempt,
// so a connect to it waits for its time-out, as to an address that is silent.
class SilentPort {
public:
    SilentPort(const char* address, unsigned short port) : listener_(address, port, 0) {
        ok_ = listener_.ok() && listener_.FillQueue();
    }
    bool ok() const { return ok_; }

private:
    halvex_test::LocalListener listener_;
    bool ok_ = false;
};

class StallStopsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!DevSim::InNetworkNamespace() || SimEnvironment::sim() == nullptr) return;
        sim = SimEnvironment::sim();
        sim->ClearFaults(kDevice);
        sim->SetState(kDevice, R"({"media": {"export_max_frames": 100000, "export_speed": 0}, "max_wait_s": 0.3,
                                   "drop_subscriptions": true})");
    }
    // A new device object; with `events` the tick thread reads alarm sources and switches
    // and polls events.
    CHalvexAnalytic* NewDevice(bool events) {
        auto* d = new CHalvexAnalytic(nextId_++, "admin", "secret", 8443, kAddress);
        if (events) {
            d->SetMotionEnabled(1);
            d->SetIOEnabled(1);
        } else {
            d->m_motionThreadEnabled = false;
        }
        return d;
    }
    // `step` stalls after `after` answered requests; `alsoStalled`, when given, from the start.
    void Stall(const std::string& step, int after, const char* alsoStalled = nullptr) {
        std::string faults = R"({"stall": {")" + step + R"(": {"mode": "hang", "after": )" + std::to_string(after) + "}";
        if (alsoStalled != nullptr) faults += std::string(R"(, ")") + alsoStalled + R"(": "hang")";
        ASSERT_TRUE(sim->SetFaults(kDevice, faults + "}}"));
    }
    bool StallBegan(const std::string& step, long since) {
        return !sim->WaitForLog(kDevice, {{"stall_begins", step}}, 1, std::chrono::seconds(15), since).empty();
    }
    // What reached the device after `since` besides the stalled requests (logged when
    // they ended) and a logout of a login that the stop left unused.
    std::vector<std::string> LaterRequests(long since) {
        std::vector<std::string> out;
        for (const std::string& e : sim->Log(kDevice, {}, since)) {
            if (!DevSim::JsonField(e, "stall_begins").empty() || !DevSim::JsonField(e, "stalled").empty()) continue;
            if (DevSim::JsonField(e, "path") == "/Logout") continue;
            const std::string op = DevSim::JsonField(e, "soap_op");
            out.push_back(DevSim::JsonField(e, "path") + (op.empty() ? "" : " " + op));
        }
        return out;
    }

    DevSim* sim = nullptr;
    int nextId_ = 400;
};

}  // namespace

// Each step of each kind of work stalls in turn while the host stops the work; the stop
// and the end of the work both come within the bound.
TEST_F(StallStopsTest, EveryStopEndsWorkStalledAtAnyStep) {
    REQUIRE_SIM();
    struct Case {
        Work work;
        const char* step;  // an HTTP path, a web-service operation or "talk_reply"
        int after;         // requests of the step answered before the stall
        StopKind stop;
        bool early;        // the stop comes as soon as the work has started
        const char* alsoStalled = nullptr;  // another step that stalls too
    };
    const Case cases[] = {
        // Connect of stream 0: the login requests and each web-service call.
        {Work::Connect, "/info", 0, StopKind::Disconnect, false},
        {Work::Connect, "/device/time", 0, StopKind::SetToDisconnect, false},
        {Work::Connect, "/tokens/identity", 0, StopKind::DeviceDisconnect, false},
        {Work::Connect, "GetAllChannelDetails", 0, StopKind::Disconnect, false},
        // A device that stalls the logout of the login the stop left unused as well.
        {Work::Connect, "GetAllChannelDetails", 0, StopKind::Disconnect, false, "/Logout"},
        {Work::Connect, "PTZTakeControl", 0, StopKind::DeviceDisconnect, false},
        {Work::Connect, "CreateLiveRequest", 0, StopKind::SetToDisconnect, false},
        {Work::Connect, "GetAudioOutputs", 0, StopKind::Disconnect, false},
        // An import: the clock read before it opens, the opening, and the per-frame clock.
        {Work::Import, "GetTime", 0, StopKind::Quit, false},
        {Work::Import, "GetTime", 0, StopKind::Disconnect, false},
        {Work::Import, "GetChannelSectorDetails", 0, StopKind::Quit, false},
        {Work::Import, "GetChannelSectorDetails", 0, StopKind::AbortImport, false},
        {Work::Import, "CreateExportRequest", 0, StopKind::AbortImport, false},
        {Work::Import, "GetTime", 1, StopKind::AbortImport, false},
        {Work::Import, "GetTime", 1, StopKind::Quit, false},
        {Work::Import, "GetTime", 1, StopKind::DeviceDisconnect, false},
        // Talk-back on stream 0: the output stream request and the reply on the talk socket.
        {Work::Talk, "CreateAudioOutputStream", 0, StopKind::Disconnect, false},
        {Work::Talk, "talk_reply", 0, StopKind::Disconnect, false},
        {Work::Talk, "talk_reply", 0, StopKind::DeviceDisconnect, false},
        // The tick thread's event traffic.
        {Work::Events, "GetAlarmSources", 0, StopKind::Disconnect, true},
        {Work::Events, "GetAlarmSources", 0, StopKind::Disconnect, false},
        {Work::Events, "GetSwitches", 0, StopKind::DeviceDisconnect, false},
        {Work::Events, "Subscribe", 0, StopKind::Quit, false},
        {Work::Events, "GetWaitingEvents", 0, StopKind::Disconnect, false},
        {Work::Events, "GetWaitingEvents", 0, StopKind::Quit, false},
        // The host's calls of their own, each stalled on a host thread while another host
        // thread quits or disconnects the device.
        {Work::Ptz, "PTZMove", 0, StopKind::Quit, false},
        {Work::Ptz, "PTZMove", 0, StopKind::DeviceDisconnect, false},
        {Work::Switch, "SetSwitchState", 0, StopKind::Quit, false},
        {Work::Switch, "SetSwitchState", 0, StopKind::DeviceDisconnect, false},
        {Work::FirmwareProbe, "/info", 0, StopKind::Quit, false},
        {Work::FirmwareProbe, "/info", 0, StopKind::DeviceDisconnect, false},
        {Work::FirmwareProbe, "/info", 0, StopKind::FirmwareAbort, false},
        {Work::FirmwareUpload, "/device/upgrade", 0, StopKind::Quit, false},
        {Work::FirmwareUpload, "/device/upgrade", 0, StopKind::DeviceDisconnect, false},
        {Work::ChannelList, "GetAllChannelDetails", 0, StopKind::Quit, false},
        {Work::ChannelList, "/Logout", 0, StopKind::Quit, false},
        {Work::ChannelList, "/Logout", 0, StopKind::DeviceDisconnect, false},
        {Work::ConfigExport, "/setup/dynamic.cgi", 0, StopKind::Quit, false},
        {Work::ConfigExport, "/setup/dynamic.cgi", 0, StopKind::DeviceDisconnect, false},
        {Work::ConfigUpload, "/setup/cfgupload.cgi", 0, StopKind::Quit, false},
        {Work::ConfigUpload, "/setup/cfgupload.cgi", 0, StopKind::DeviceDisconnect, false},
        {Work::Talk, "CreateAudioOutputStream", 0, StopKind::Quit, false},
        // A send of talk-back to a device that took the talk request and then reads nothing.
        {Work::TalkSend, "talk_read", 0, StopKind::TalkOff, false},
        {Work::TalkSend, "talk_read", 0, StopKind::Quit, false},
        {Work::TalkSend, "talk_read", 0, StopKind::DeviceDisconnect, false},
        {Work::TalkSend, "talk_read", 0, StopKind::Disconnect, false},
        {Work::TalkSend, "talk_read", 0, StopKind::SetToDisconnect, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " after " + std::to_string(c.after) + ", " + StopName(c.stop) +
                     (c.early ? " at once" : "") + (c.alsoStalled != nullptr ? std::string(" and ") + c.alsoStalled : ""));
        ASSERT_TRUE(sim->ClearFaults(kDevice));
        CHalvexAnalytic* d = NewDevice(c.work == Work::Events);
        ImportHost importHost;
        importHost.Attach(*d);
        FirmwareReports firmware;
        d->SetFwUploadClbk(&FirmwareReports::OnStatus, &firmware, nullptr);
        if (NeedsStream(c.work)) {
            ASSERT_EQ(HostConnect(*d, 0), 0);
        }
        if (c.work == Work::Switch) d->switchIndex["switch-1"] = 0;  // as the tick's refresh leaves it
        Stall(c.step, c.after, c.alsoStalled);
        const long since = sim->LastLogSeq();

        // The work, on a thread of its own where it runs on the host's. A call that the
        // exports make holds the device for its duration, as the export does.
        std::atomic<bool> workDone{false};
        std::atomic<int> workResult{-100};
        std::thread host;
        auto onHostThread = [&](std::function<int()> fn) {
            host = std::thread([&, fn] {
                workResult = fn();
                workDone = true;
            });
        };
        auto asExport = [&](std::function<int()> fn) {
            onHostThread([d, fn] {
                halvex::framework::DeviceLifetime::Hold hold(d->m_life);
                return fn();
            });
        };
        std::vector<char> configBuffer(64 << 10);
        std::array<char, 256> hash{};
        int configSize = 0;
        switch (c.work) {
            case Work::Connect: onHostThread([d] { return HostConnect(*d, 0); }); break;
            case Work::Import: StartLongImport(*d); break;
            case Work::Talk:
                asExport([d] {
                    int format[4] = {};
                    return d->TalkTurnOnOff(0, &kOn, format);
                });
                break;
            case Work::Events: ASSERT_EQ(HostConnect(*d, 0), 0); break;
            case Work::Ptz: asExport([d] { return d->Stop(); }); break;
            case Work::Switch: asExport([d] { return d->SetAuxValue(0, 1); }); break;
            case Work::FirmwareProbe:
                asExport([d] {
                    const int size = static_cast<int>(kFirmwareImage.size());
                    return d->FirmwareUpgrade(kFirmwareImage.data(), size, size, 1, 0);
                });
                break;
            case Work::FirmwareUpload: {
                // The probe is answered; the upload thread's request stalls.
                const int size = static_cast<int>(kFirmwareImage.size());
                ASSERT_EQ(d->FirmwareUpgrade(kFirmwareImage.data(), size, size, 1, 0), 0);
                break;
            }
            case Work::ChannelList:
                asExport([d, &configBuffer, &configSize] {
                    return d->GetConfigInfo(configBuffer.data(), static_cast<int>(configBuffer.size()), &configSize);
                });
                break;
            case Work::ConfigExport:
                asExport([d, &configBuffer, &configSize, &hash] {
                    return d->GetConfiguration(configBuffer.data(), static_cast<unsigned>(configBuffer.size()),
                                               &configSize, nullptr, hash.data(), static_cast<unsigned>(hash.size()));
                });
                break;
            case Work::ConfigUpload: asExport([d] { return d->SendConfiguration("<config/>", 9); }); break;
            case Work::TalkSend: {
                int format[4] = {};
                ASSERT_EQ(d->TalkTurnOnOff(0, &kOn, format), 0);
                asExport([d] {
                    const std::vector<uint8_t> audio(kBlockingTalkBytes, 0x7f);
                    return d->SendTalk(0, audio.data(), kBlockingTalkBytes);
                });
                break;
            }
        }
        if (!c.early) {
            ASSERT_TRUE(StallBegan(c.step, since));
        }
        // The send has filled the connection and waits on it.
        if (c.work == Work::TalkSend) std::this_thread::sleep_for(std::chrono::milliseconds(300));

        const long stopSeq = sim->LastLogSeq();
        const auto t0 = Clock::now();
        long stopMs = 0;
        bool deleted = false;
        switch (c.stop) {
            case StopKind::Disconnect: stopMs = HostDisconnectMs(*d, 0); break;
            case StopKind::SetToDisconnect:
                d->SetToDisconnect(0);
                stopMs = MsSince(t0);
                break;
            case StopKind::DeviceDisconnect: stopMs = HostDeviceDisconnectMs(*d); break;
            case StopKind::AbortImport:
                EXPECT_EQ(d->AbortImport(1), 0);
                stopMs = MsSince(t0);
                break;
            case StopKind::Quit:
                // A Connect of the device is not under way when the host quits; the host's other
                // calls may be: Quit ends them and waits for them.
                if (c.work == Work::Connect && host.joinable()) host.join();
                stopMs = HostQuitMs(d);
                deleted = true;
                break;
            case StopKind::FirmwareAbort: {
                const int size = static_cast<int>(kFirmwareImage.size());
                EXPECT_EQ(d->FirmwareUpgrade(nullptr, 0, size, 1, 1), 0);
                stopMs = MsSince(t0);
                break;
            }
            case StopKind::TalkOff:
                EXPECT_EQ(d->TalkTurnOnOff(0, nullptr, nullptr), 0);
                stopMs = MsSince(t0);
                break;
        }
        EXPECT_LT(stopMs, kStopBoundMs);
        // The work ends within the bound too.
        switch (c.work) {
            case Work::Connect:
            case Work::Talk:
                EXPECT_TRUE(WaitFor([&] { return workDone.load(); }, static_cast<int>(kStopBoundMs)));
                if (host.joinable()) host.join();
                if (c.work == Work::Connect) {
                    EXPECT_EQ(workResult.load(), 3);  // stopped by the request
                } else if (!deleted) {
                    EXPECT_LT(d->talk.Descriptor(), 0);  // nothing left open
                }
                break;
            case Work::Import:
                if (!deleted) {
                    EXPECT_TRUE(WaitFor([&] { return importHost.Ended(); }, static_cast<int>(kStopBoundMs)));
                }
                break;
            case Work::Events: break;  // the stop joins the tick thread
            case Work::Ptz:
            case Work::Switch:
            case Work::FirmwareProbe:
            case Work::ChannelList:
            case Work::ConfigExport:
            case Work::ConfigUpload: {
                // Quit has waited for the call already; a disconnect ends it within the bound.
                EXPECT_TRUE(WaitFor([&] { return workDone.load(); }, static_cast<int>(kStopBoundMs)));
                if (host.joinable()) host.join();
                // The channel list's answer is written before its logout: stopped there, it
                // has succeeded.
                const bool answered = c.work == Work::ChannelList && std::string(c.step) == "/Logout";
                EXPECT_EQ(workResult.load(), answered ? 0 : StoppedResult(c.work));
                break;
            }
            case Work::FirmwareUpload: break;
            case Work::TalkSend:
                // The send fails, and talk-back is off: nothing is left open.
                EXPECT_TRUE(WaitFor([&] { return workDone.load(); }, static_cast<int>(kStopBoundMs)));
                if (host.joinable()) host.join();
                EXPECT_EQ(workResult.load(), -1);
                if (!deleted) {
                    EXPECT_LT(d->talk.Descriptor(), 0);
                }
                break;
        }
        // An upgrade that a stop ended reports it once, as aborted (during a Quit from outside,
        // the report may come before Quit returns).
        if (c.work == Work::FirmwareProbe || c.work == Work::FirmwareUpload) {
            if (!deleted) {
                EXPECT_TRUE(WaitFor([&] { return firmware.count.load() > 0; }, static_cast<int>(kStopBoundMs)));
                EXPECT_EQ(firmware.last.load(), CURLE_ABORTED_BY_CALLBACK);
            }
            EXPECT_LE(firmware.count.load(), 1);
        }
        EXPECT_LT(MsSince(t0), kStopBoundMs + 50);
        if (!deleted) HostQuitMs(d);
        // Nothing more went to the device: the stalled request ends (and is logged) once
        // its connection is shut down.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(driver_test::Join(LaterRequests(stopSeq)), "");
    }
    ASSERT_TRUE(sim->ClearFaults(kDevice));
}

// A connection to an address that never answers: the stop ends the connect at once,
// also for the media and talk-back sockets of the driver's own.
TEST_F(StallStopsTest, StopsEndAConnectToASilentAddress) {
    REQUIRE_SIM();
    constexpr unsigned short kSilentMediaPort = 18081;
    {
        SCOPED_TRACE("information page of a silent device");
        SilentPort https("127.0.0.61", 8443);
        SilentPort http("127.0.0.61", 80);
        ASSERT_TRUE(https.ok() && http.ok());
        CHalvexAnalytic d(nextId_++, "admin", "secret", 8443, "127.0.0.61");
        d.m_motionThreadEnabled = false;
        std::atomic<int> result{-100};
        std::thread connect([&] { result = HostConnect(d, 0); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto t0 = Clock::now();
        EXPECT_LT(HostDisconnectMs(d, 0), kStopBoundMs);
        connect.join();
        EXPECT_LT(MsSince(t0), kStopBoundMs);
        EXPECT_EQ(result.load(), 3);
    }
    SilentPort media(kAddress, kSilentMediaPort);
    ASSERT_TRUE(media.ok());
    {
        SCOPED_TRACE("live media of a silent port");
        CHalvexAnalytic d(nextId_++, "admin", "secret", 8443, kAddress);
        d.m_motionThreadEnabled = false;
        d.SetVideoPort(kSilentMediaPort, 0);
        ASSERT_EQ(HostConnect(d, 0), 0);  // the reader now connects to the silent port
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(d.IsConnected(0), 0);
        EXPECT_LT(HostDisconnectMs(d, 0), kStopBoundMs);
        EXPECT_FALSE(d.streams[0].reader.Joinable());
    }
    {
        SCOPED_TRACE("talk-back to a silent port");
        CHalvexAnalytic d(nextId_++, "admin", "secret", 8443, kAddress);
        d.m_motionThreadEnabled = false;
        ASSERT_EQ(HostConnect(d, 0), 0);
        d.SetVideoPort(kSilentMediaPort, 1);  // talk-back on stream 1 goes to the silent port
        std::atomic<int> result{-100};
        std::thread talk([&] {
            int format[4] = {};
            result = d.TalkTurnOnOff(1, &kOn, format);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto t0 = Clock::now();
        EXPECT_LT(HostDisconnectMs(d, 1), kStopBoundMs);
        talk.join();
        EXPECT_LT(MsSince(t0), kStopBoundMs);
        EXPECT_EQ(result.load(), -1);
        HostDisconnectMs(d, 0);
    }
}

// The clock read of every imported frame does not hold the host's PTZ calls: they return
// in their normal time while the import runs, and also while that clock read stalls.
TEST_F(StallStopsTest, PtzCallsDuringAnImportReturnInTheirNormalTime) {
    REQUIRE_SIM();
    CHalvexAnalytic* d = NewDevice(false);
    ImportHost importHost;
    importHost.Attach(*d);
    ASSERT_EQ(HostConnect(*d, 0), 0);
    StartLongImport(*d);
    ASSERT_TRUE(WaitFor([&] { return importHost.frames.load() >= 20; }, 10000));
    long slowest = 0;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        EXPECT_EQ(d->Stop(), 0);
        slowest = std::max(slowest, MsSince(t0));
    }
    EXPECT_LT(slowest, kStopBoundMs / 2) << "a PTZ call waited for the import";
    EXPECT_FALSE(importHost.Ended());
    EXPECT_EQ(d->AbortImport(1), 0);
    ASSERT_TRUE(WaitFor([&] { return importHost.Ended(); }, static_cast<int>(kStopBoundMs)));

    // Again with the per-frame clock read stalled.
    ImportHost second;
    second.Attach(*d);
    d->EndRunningImport();
    Stall("GetTime", 1);
    const long since = sim->LastLogSeq();
    StartLongImport(*d);
    ASSERT_TRUE(StallBegan("GetTime", since));
    const auto t0 = Clock::now();
    EXPECT_EQ(d->Stop(), 0);
    EXPECT_LT(MsSince(t0), kStopBoundMs / 2);
    EXPECT_EQ(d->AbortImport(1), 0);
    EXPECT_TRUE(WaitFor([&] { return second.Ended(); }, static_cast<int>(kStopBoundMs)));
    HostQuitMs(d);
    ASSERT_TRUE(sim->ClearFaults(kDevice));
}

// A device that trickles the talk-back reply a byte at a time (each wait well within its
// 5 s) holds the host's TalkTurnOnOff no longer than the whole reply's 10 s.
TEST_F(StallStopsTest, TalkReplyTrickledByteByByteEndsAfterTenSeconds) {
    REQUIRE_SIM();
    CHalvexAnalytic* d = NewDevice(false);
    ASSERT_EQ(HostConnect(*d, 0), 0);
    ASSERT_TRUE(sim->SetFaults(kDevice, R"({"stall": {"talk_reply": {"mode": "trickle", "interval_s": 0.3}}})"));
    const auto t0 = Clock::now();
    int format[4] = {};
    EXPECT_EQ(d->TalkTurnOnOff(0, &kOn, format), -1);
    const long ms = MsSince(t0);
    EXPECT_GE(ms, 9500);
    EXPECT_LT(ms, 10000 + kStopBoundMs);
    EXPECT_LT(d->talk.Descriptor(), 0);
    HostQuitMs(d);
    ASSERT_TRUE(sim->ClearFaults(kDevice));
}

// Quit while a Connect stalls on the information page and, with two streams, a second
// Connect waits for the device mutex: Quit's stop is not lost to the Connect that clears
// its stream's stop afterwards. Quit returns within the bound, every Connect fails with
// 3, and nothing more goes to the device.
TEST_F(StallStopsTest, QuitWhileConnectsRunOrWaitIsNotLost) {
    REQUIRE_SIM();
    struct Case {
        const char* name;
        bool secondStream;  // Connect(1) waits for the mutex while Connect(0) stalls
        int rounds;
    };
    const Case cases[] = {{"one stream, Quit as the Connect begins", false, 10},
                          {"two streams, the second waiting for the mutex", true, 2}};
    for (const Case& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            Stall("/info", 0);
            CHalvexAnalytic* d = NewDevice(false);
            const long since = sim->LastLogSeq();
            std::atomic<int> first{-100}, second{-100};
            std::thread connect0([&] { first = HostConnect(*d, 0); });
            std::thread connect1;
            if (c.secondStream) {
                ASSERT_TRUE(StallBegan("/info", since));
                connect1 = std::thread([&] { second = HostConnect(*d, 1); });
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // it waits for the mutex
            } else {
                // The Connect is in its operation under the mutex.
                ASSERT_TRUE(WaitFor([&] { return d->m_mutexOwner.load() != std::thread::id() || first.load() != -100; },
                                    5000));
            }
            const long stopSeq = sim->LastLogSeq();
            EXPECT_LT(HostQuitMs(d), kStopBoundMs);
            connect0.join();
            if (connect1.joinable()) connect1.join();
            EXPECT_EQ(first.load(), 3);
            if (c.secondStream) {
                EXPECT_EQ(second.load(), 3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::vector<std::string> later;
            for (const std::string& r : LaterRequests(stopSeq)) {
                if (r != "/info") later.push_back(r);  // the stalled request of the first Connect ends
            }
            EXPECT_EQ(driver_test::Join(later), "");
        }
    }
    ASSERT_TRUE(sim->ClearFaults(kDevice));
}

// A Disconnect of a stream index that does not exist answers at once, also while a
// Connect holds the device mutex.
TEST_F(StallStopsTest, DisconnectOutOfRangeAnswersWithoutWaitingForTheMutex) {
    REQUIRE_SIM();
    Stall("/info", 0);
    CHalvexAnalytic* d = NewDevice(false);
    const long since = sim->LastLogSeq();
    std::atomic<int> result{-100};
    std::thread connect([&] { result = HostConnect(*d, 0); });
    ASSERT_TRUE(StallBegan("/info", since));
    const auto t0 = Clock::now();
    EXPECT_EQ(d->HostDisconnect(7), 1);
    EXPECT_LT(MsSince(t0), halvex_test::kPromptMs);
    EXPECT_EQ(d->HostConnect(4), 1);
    EXPECT_LT(MsSince(t0), halvex_test::kPromptMs);
    EXPECT_LT(HostDisconnectMs(*d, 0), kStopBoundMs);
    connect.join();
    EXPECT_EQ(result.load(), 3);
    HostQuitMs(d);
    ASSERT_TRUE(sim->ClearFaults(kDevice));
}

// A PTZ stop while another web-service call of the device holds the proxy (here Connect's
// channel list, stalled): every move is a nudge of 0.2 s, so the stop does not wait for
// that call; it answers at once and the dome has stopped by itself. A move waits.
TEST_F(StallStopsTest, APtzStopDoesNotWaitForAStalledChannelList) {
    REQUIRE_SIM();
    CHalvexAnalytic* d = NewDevice(false);
    ASSERT_EQ(HostConnect(*d, 0), 0);
    Stall("GetAllChannelDetails", 0);
    const long since = sim->LastLogSeq();
    std::atomic<int> connected{-100};
    std::thread connect([&] { connected = HostConnect(*d, 1); });
    ASSERT_TRUE(StallBegan("GetAllChannelDetails", since));
    auto t0 = Clock::now();
    EXPECT_EQ(d->Stop(), 0);
    EXPECT_LT(MsSince(t0), 200 + halvex_test::kPromptMs);
    // A move is sent once the channel list has ended (here by the stream's stop).
    std::atomic<int> moved{-100};
    std::thread move([&] {
        halvex::framework::DeviceLifetime::Hold hold(d->m_life);
        moved = d->StopPanTilt(50, 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(moved.load(), -100) << "the move did not wait for the proxy";
    t0 = Clock::now();
    EXPECT_LT(HostDisconnectMs(*d, 1), kStopBoundMs);
    connect.join();
    move.join();
    EXPECT_EQ(connected.load(), 3);
    EXPECT_EQ(moved.load(), 0);
    EXPECT_EQ(sim->Log(kDevice, {{"soap_op", "PTZMove"}}, since).size(), 1u);
    HostQuitMs(d);
    ASSERT_TRUE(sim->ClearFaults(kDevice));
}
