// PTZ and lens control, the device clock and imports against the simulator: what
// the device received is read from the simulator's request log.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include "driver/device_clock.h"
#include "driver/driver_env.h"
#include "driver/halvex_models.h"
#include "support/timing_bounds.h"
#include "support/wait_for.h"

using driver_test::SimEnvironment;
using halvex_test::DevSim;
using Clock = std::chrono::steady_clock;
using halvex_test::WaitFor;

namespace {

// Connect as the host calls it, calling again while another object of the device logs in.
int HostConnect(CHalvexBase& d, unsigned idx) {
    int r = 13;
    for (int i = 0; i < 20 && r == 13; ++i) r = d.HostConnect(idx);
    return r;
}

std::string ScenarioPath() {
    const char* source = std::getenv("HALVEX_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/tests/driver/ptz_import_scenario.json";
}

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new SimEnvironment(DevSim::ReadFile(ScenarioPath())));

constexpr uint64_t kSecond = 10000000;  // file-time units
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;

uint64_t NowFileTime() {
    return kUnixEpochFileTime +
           static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count()) *
               10;
}

void HostDisconnect(CHalvexBase& d, unsigned idx) { d.HostDisconnect(idx); }

double Number(const std::string& entry, const char* key) {
    const std::string text = DevSim::JsonField(entry, key);
    return text.empty() ? std::nan("") : std::strtod(text.c_str(), nullptr);
}

// One PTZMove as the device received it.
struct SentMove {
    double pan, tilt, zoom, focus, iris, duration;
    std::string nudge, token;
};

std::vector<SentMove> Moves(DevSim* sim, const std::string& device, long since) {
    std::vector<SentMove> out;
    for (const std::string& e : sim->Log(device, {{"soap_op", "PTZMove"}}, since)) {
        out.push_back({Number(e, "pan"), Number(e, "tilt"), Number(e, "zoom"), Number(e, "focus"), Number(e, "iris"),
                       Number(e, "duration"), DevSim::JsonField(e, "bNudge"), DevSim::JsonField(e, "ptzControlId")});
    }
    return out;
}

// The web-service operations the device answered since `since`, with their HTTP status.
std::vector<std::string> Operations(DevSim* sim, const std::string& device, long since) {
    std::vector<std::string> out;
    for (const std::string& e : sim->Log(device, {}, since)) {
        const std::string op = DevSim::JsonField(e, "soap_op");
        if (!op.empty()) out.push_back(op + " " + DevSim::JsonField(e, "status"));
    }
    return out;
}

void ExpectMove(const SentMove& m, double pan, double tilt, double zoom, double focus, double iris, const char* what) {
    EXPECT_DOUBLE_EQ(m.pan, pan) << what;
    EXPECT_DOUBLE_EQ(m.tilt, tilt) << what;
    EXPECT_DOUBLE_EQ(m.zoom, zoom) << what;
    EXPECT_DOUBLE_EQ(m.focus, focus) << what;
    EXPECT_DOUBLE_EQ(m.iris, iris) << what;
    EXPECT_DOUBLE_EQ(m.duration, 0.2) << what;
    EXPECT_EQ(m.nudge, "true") << what;
}

// Import callbacks: statuses, frames and their times, audio and metadata.
struct ImportHost {
    // The codec and size a frame arrived with.
    struct Format {
        int codec, width, height;
        bool operator==(const Format& o) const { return codec == o.codec && width == o.width && height == o.height; }
    };
    std::mutex m;
    std::vector<std::pair<int, std::string>> statuses;
    std::vector<uint64_t> frameTimes;
    std::vector<Format> frameFormats;
    std::vector<Format> liveFormats;  // live frames of the device's streams
    int frameBytes = 0;
    int framesWithBlocks = 0;  // frames that carried the simulator's parameter blocks
    int audio = 0;
    int metadata = 0;

    static void HALVEX_STDCALL OnVideo(void*, const void*, int32_t size, int32_t, uint32_t lo, uint32_t hi,
                                       FrameInfo* info, int32_t, int32_t, void* a) {
        auto* h = static_cast<ImportHost*>(a);
        std::lock_guard<std::mutex> l(h->m);
        h->frameTimes.push_back((static_cast<uint64_t>(hi) << 32) | lo);
        h->frameFormats.push_back({info->codec, info->width, info->height});
        h->frameBytes += size;
        // Block 1 (16 bytes of 0x01) in the second slot, block 3 (4 bytes of 0x03) in the first.
        const auto* blocks = static_cast<const uint8_t*>(info->parameterBlocks);
        if (blocks != nullptr && blocks[256] == 0x01 && blocks[256 + 15] == 0x01 && blocks[0] == 0x03) {
            ++h->framesWithBlocks;
        }
    }
    static void HALVEX_STDCALL OnLiveVideo(void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo* info,
                                           int32_t, void* a) {
        auto* h = static_cast<ImportHost*>(a);
        std::lock_guard<std::mutex> l(h->m);
        h->liveFormats.push_back({info->codec, info->width, info->height});
    }
    static void HALVEX_STDCALL OnAudio(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, AudioInfo* info,
                                       int32_t, void* a) {
        auto* h = static_cast<ImportHost*>(a);
        std::lock_guard<std::mutex> l(h->m);
        if (info->codec == 16) ++h->audio;  // G.711
    }
    static void HALVEX_STDCALL OnMetadata(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t,
                                          void* a) {
        auto* h = static_cast<ImportHost*>(a);
        std::lock_guard<std::mutex> l(h->m);
        ++h->metadata;
    }
    static void HALVEX_STDCALL OnStatus(void*, int32_t, int32_t status, const char* text, void* a) {
        auto* h = static_cast<ImportHost*>(a);
        std::lock_guard<std::mutex> l(h->m);
        h->statuses.emplace_back(status, text != nullptr ? text : "");
    }
    // `live`: also records the device's live frames (the host must then outlive them).
    void Attach(CHalvexBase& d, bool live = false) {
        // Import frames carry the live callbacks' user values.
        d.m_videoClbk.Set({live ? &OnLiveVideo : nullptr, this, nullptr});
        d.m_audioClbk.Set({nullptr, this, nullptr});
        d.m_metaDataClbk.Set({nullptr, this, nullptr});
        d.SetImportClbk(&OnVideo, &OnAudio, &OnMetadata, &OnStatus, this, nullptr);
    }
    size_t Frames() {
        std::lock_guard<std::mutex> l(m);
        return frameTimes.size();
    }
    std::vector<std::pair<int, std::string>> Statuses() {
        std::lock_guard<std::mutex> l(m);
        return statuses;
    }
    // A status other than "Import started" ends an import.
    bool Ended() {
        std::lock_guard<std::mutex> l(m);
        return !statuses.empty() && statuses.back().first != 11;
    }
};

// The channel of cam1 with the given sectors (JSON list text) and live picture size.
std::string ChannelsWithSectors(const std::string& sectors, int width = 640, int height = 360) {
    return R"({"channels": [{"id": "video.1", "name": "Dome", "state": "online", "ptz_dome_id": "dome<1>&\"'",
        "video": [{"encoder_id": "enc.1", "codec": "h264", "resolution_hint": 4, "width": )" +
           std::to_string(width) + R"(, "height": )" + std::to_string(height) + R"(, "fps": 10}], "sectors": )" +
           sectors + "}]}";
}

class PtzImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!DevSim::InNetworkNamespace() || SimEnvironment::sim() == nullptr) return;
        sim = SimEnvironment::sim();
        sim->ClearFaults("cam1");
        sim->ClearFaults("q7");
        sim->SetState("cam1", ChannelsWithSectors(R"([{"id": "sector.a"}, {"id": "sector.b"}])"));
        sim->SetState("cam1", R"({"clock_offset_s": 0, "media": {"export_max_frames": 100, "export_speed": 0,
            "param_blocks": false, "export_audio": false, "export_metadata": false, "metadata_every": 10, "export_video": null,
            "export_leading_delta_frames": 0}})");
    }
    // Ends a device as the host's Quit does: every stream and the import stop before the
    // object goes.
    struct HostQuit {
        void operator()(CHalvexBase* d) const {
            d->DeviceDisconnect();
            d->EndRunningImport();
            delete d;
        }
    };
    // A connected device of the given class on stream 0.
    template <typename Device>
    std::unique_ptr<Device, HostQuit> Connected(int id, const char* address, const char* url = nullptr) {
        std::unique_ptr<Device, HostQuit> d(new Device(id, "admin", "secret", 8443, address));
        if (url != nullptr) d->SetVideoChannel(0, url);
        d->m_streamSettings[0].addInfo = 0;
        EXPECT_EQ(HostConnect(*d, 0), 0);
        return d;
    }
    DevSim* sim = nullptr;
};

}  // namespace

// ---- PTZ ----

TEST_F(PtzImportTest, MovePairSendsOneMoveWithBothAxes) {
    REQUIRE_SIM();
    auto cam = Connected<CHalvexAnalytic>(30, "127.0.0.10");
    ASSERT_FALSE(cam->ptzControlId.empty());  // Connect took control of the dome
    // The dome id went out through the serializer: markup characters arrive as they are.
    const auto take = sim->Log("cam1", {{"soap_op", "PTZTakeControl"}});
    ASSERT_FALSE(take.empty());
    EXPECT_EQ(DevSim::JsonField(take.back(), "ptzDomeId"), "dome<1>&\"'");

    const long since = sim->LastLogSeq();
    EXPECT_EQ(cam->Move(3, 50), 15);  // right: waits for the second of the pair
    EXPECT_TRUE(Moves(sim, "cam1", since).empty());
    EXPECT_EQ(cam->Move(4, 200), 0);  // up, capped at 100
    auto moves = Moves(sim, "cam1", since);
    ASSERT_EQ(moves.size(), 1u);
    ExpectMove(moves[0], 0.5, 1.0, 0, 0, 0, "pair");
    EXPECT_EQ(moves[0].token, cam->ptzControlId);

    // A pair with speed 0 sends that axis as 0; the StopPanTilt export sends both as 0.
    EXPECT_EQ(cam->Move(2, 0), 15);
    EXPECT_EQ(cam->Move(5, 30), 0);
    EXPECT_EQ(cam->StopPanTilt(0, 0), 0);
    moves = Moves(sim, "cam1", since);
    ASSERT_EQ(moves.size(), 3u);
    ExpectMove(moves[1], 0, -0.3, 0, 0, 0, "speed 0 in a pair");
    ExpectMove(moves[2], 0, 0, 0, 0, 0, "StopPanTilt");
}

TEST_F(PtzImportTest, ZoomIrisAndFocusAreOneShot) {
    REQUIRE_SIM();
    auto cam = Connected<CHalvexAnalytic>(31, "127.0.0.10");
    EXPECT_EQ(cam->Move(3, 20), 15);
    EXPECT_EQ(cam->Move(4, 10), 0);
    const long since = sim->LastLogSeq();

    EXPECT_EQ(cam->Zoom(6, 0), 0);  // nothing to do: nothing sent
    EXPECT_TRUE(Moves(sim, "cam1", since).empty());
    EXPECT_EQ(cam->Zoom(7, 30), 0);
    EXPECT_EQ(cam->m_autoIris.load(), 1);
    EXPECT_EQ(cam->IncIris(10, 5), 0);
    EXPECT_EQ(cam->m_autoIris.load(), 0);  // switched off locally
    EXPECT_EQ(cam->IncIris(10, 5), 0);
    EXPECT_EQ(cam->IncFocus(12, 3), 0);
    EXPECT_EQ(cam->m_autoFocus.load(), 0);
    EXPECT_EQ(cam->IncFocus(13, 4), 0);
    EXPECT_EQ(cam->Stop(), 0);

    const auto moves = Moves(sim, "cam1", since);
    ASSERT_EQ(moves.size(), 6u);
    ExpectMove(moves[0], 0.2, 0.1, -0.3, 0, 0, "zoom out 30 with the current pan and tilt");
    ExpectMove(moves[1], 0.2, 0.1, 0, 0, 0.05, "iris open 5, zoom back to 0");
    ExpectMove(moves[2], 0.2, 0.1, 0, 0, 0.05, "iris open 5 again: no accumulation");
    ExpectMove(moves[3], 0.2, 0.1, 0, -0.03, 0, "focus near 3");
    ExpectMove(moves[4], 0.2, 0.1, 0, 0.04, 0, "focus far 4");
    ExpectMove(moves[5], 0, 0, 0, 0, 0, "Stop");
    // Nothing but moves was sent for the lens (auto iris and focus are local).
    for (const std::string& op : Operations(sim, "cam1", since)) EXPECT_EQ(op, "PTZMove 200");
}

TEST_F(PtzImportTest, PresetsPerModel) {
    REQUIRE_SIM();
    auto cam = Connected<CHalvexAnalytic>(32, "127.0.0.10");
    auto q7 = Connected<CHalvexCamera>(33, "127.0.0.12", "IP1");
    ASSERT_FALSE(q7->ptzControlId.empty());
    const long since = sim->LastLogSeq();
    EXPECT_EQ(cam->GoToPreset(4), 0);
    EXPECT_EQ(q7->GoToPreset(4), 0);
    EXPECT_EQ(q7->GoToPreset(0), 0);
    EXPECT_EQ(cam->GoToPreset(-2), 0);
    EXPECT_EQ(cam->SavePreset(4), 7);
    EXPECT_EQ(q7->SavePreset(1), 7);
    std::vector<std::string> presets;
    for (const char* device : {"cam1", "q7"}) {
        for (const std::string& e : sim->Log(device, {{"soap_op", "PTZGotoPreset"}}, since)) {
            presets.push_back(std::string(device) + " " + DevSim::JsonField(e, "presetId"));
        }
    }
    EXPECT_EQ(presets, (std::vector<std::string>{"cam1 4", "cam1 -2", "q7 5", "q7 1"}));
    EXPECT_EQ(Operations(sim, "cam1", since).size(), 2u);  // SavePreset sends nothing
}

TEST_F(PtzImportTest, TokenIsTakenAgainOnceWhenMissingOrRefused) {
    REQUIRE_SIM();
    auto cam = Connected<CHalvexAnalytic>(34, "127.0.0.10");
    const std::string first = cam->ptzControlId;

    // The device forgot the token: control is taken again and the move sent once more.
    ASSERT_EQ(sim->Post("/devices/cam1/expire_ptz", "{}"), 200);
    long since = sim->LastLogSeq();
    EXPECT_EQ(cam->StopPanTilt(10, 0), 0);
    EXPECT_EQ(Operations(sim, "cam1", since),
              (std::vector<std::string>{"PTZMove 500", "PTZTakeControl 200", "PTZMove 200"}));
    EXPECT_NE(cam->ptzControlId, first);
    auto moves = Moves(sim, "cam1", since);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].token, first);
    EXPECT_EQ(moves[1].token, cam->ptzControlId);

    // No token yet: control first, then one send.
    cam->ptzControlId.clear();
    since = sim->LastLogSeq();
    EXPECT_EQ(cam->GoToPreset(2), 0);
    EXPECT_EQ(Operations(sim, "cam1", since), (std::vector<std::string>{"PTZTakeControl 200", "PTZGotoPreset 200"}));

    // A device that refuses every move: taken again, sent once more, then 7.
    sim->SetFaults("cam1", R"({"soap": {"PTZMove": "fault"}})");
    since = sim->LastLogSeq();
    EXPECT_EQ(cam->Stop(), 7);
    EXPECT_EQ(Operations(sim, "cam1", since),
              (std::vector<std::string>{"PTZMove 500", "PTZTakeControl 200", "PTZMove 500"}));

    // Taking control fails too: the retry still goes out (with no token) and fails.
    sim->SetFaults("cam1", R"({"soap": {"PTZMove": "fault", "PTZTakeControl": "fault"}})");
    since = sim->LastLogSeq();
    EXPECT_EQ(cam->Zoom(6, 10), 7);
    EXPECT_EQ(Operations(sim, "cam1", since),
              (std::vector<std::string>{"PTZMove 500", "PTZTakeControl 500", "PTZMove 500"}));
    EXPECT_TRUE(cam->ptzControlId.empty());
    moves = Moves(sim, "cam1", since);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1].token, "");
    EXPECT_EQ(cam->m_zoom.load(), 0);
}

TEST_F(PtzImportTest, WithoutAConnectionNothingIsSent) {
    REQUIRE_SIM();
    const long since = sim->LastLogSeq();
    CHalvexAnalytic cam(35, "admin", "secret", 8443, "127.0.0.10");
    EXPECT_EQ(cam.Move(3, 50), 15);
    EXPECT_EQ(cam.Move(4, 50), 7);
    EXPECT_EQ(cam.Stop(), 7);
    EXPECT_EQ(cam.Zoom(6, 10), 7);
    EXPECT_EQ(cam.IncIris(10, 1), 7);
    EXPECT_EQ(cam.GoToPreset(1), 7);
    EXPECT_EQ(cam.SavePreset(1), 7);
    EXPECT_TRUE(sim->Log("cam1", {}, since).empty());
}

// Host threads move, zoom and step the lens at once while another stream connects: every
// call completes and each move the device received is one that some thread built.
TEST_F(PtzImportTest, ConcurrentPtzCallsFromHostThreads) {
    REQUIRE_SIM();
    auto cam = Connected<CHalvexAnalytic>(36, "127.0.0.10");
    const long since = sim->LastLogSeq();
    std::atomic<int> bad{0};
    auto worker = [&](int seed) {
        for (int i = 0; i < 8; ++i) {
            const int a = cam->Move(seed % 2 == 0 ? 3 : 2, 40);
            const int b = cam->Move(4, 60);
            if ((a != 0 && a != 15) || (b != 0 && b != 15)) ++bad;
            if (cam->Zoom(6, 20) != 0 || cam->IncIris(10, 1) != 0 || cam->IncFocus(13, 2) != 0) ++bad;
        }
    };
    // Meanwhile another stream of the device connects (and takes control of the dome again).
    std::thread connector([&] {
        for (int i = 0; i < 2; ++i) {
            if (HostConnect(*cam, 1) != 0) ++bad;
            HostDisconnect(*cam, 1);
        }
    });
    std::thread t1(worker, 0), t2(worker, 1), t3(worker, 2);
    t1.join();
    t2.join();
    t3.join();
    connector.join();
    EXPECT_EQ(bad.load(), 0);
    for (const SentMove& m : Moves(sim, "cam1", since)) {
        EXPECT_TRUE(m.pan == 0 || m.pan == 0.4 || m.pan == -0.4) << m.pan;
        EXPECT_TRUE(m.tilt == 0 || m.tilt == 0.6) << m.tilt;
        EXPECT_TRUE(m.zoom == 0 || m.zoom == 0.2) << m.zoom;
    }
}

// ---- device clock ----

TEST(DeviceClockConversion, TicksAndRequestTimes) {
    using halvex::driver::DeviceTicksToFileTime;
    using halvex::driver::FileTimeToUnixSeconds;
    constexpr int64_t kEpochUs = 11644473600000000;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const struct {
        int64_t ticks;
        uint64_t fileTime;
    } ticks[] = {
        {0, 116444736000000000ull},
        {1577836800000000, 132223104000000000ull},
        {-kEpochUs, 0},                        // 1601 itself reads as unknown
        {-kEpochUs - 1, 0},                    // before 1601
        {std::numeric_limits<int64_t>::min(), 0},
        {kMax / 10 - kEpochUs, static_cast<uint64_t>((kMax / 10) * 10)},  // the last that fits
        {kMax / 10 - kEpochUs + 1, 0},
        {kMax, 0},
    };
    for (const auto& c : ticks) EXPECT_EQ(DeviceTicksToFileTime(c.ticks), c.fileTime) << c.ticks;

    EXPECT_EQ(FileTimeToUnixSeconds(132223104000000000ull + 9000000), 1577836800);  // 2020-01-01 00:00:00.9
    EXPECT_EQ(FileTimeToUnixSeconds(kUnixEpochFileTime), 0);
    EXPECT_EQ(FileTimeToUnixSeconds(kUnixEpochFileTime - 5000000), -1);  // the file time is truncated first
}

TEST_F(PtzImportTest, DeviceClockFromTheWebService) {
    REQUIRE_SIM();
    auto cam = Connected<CHalvexAnalytic>(40, "127.0.0.10");
    const auto near = [](uint64_t a, uint64_t b, uint64_t tolerance) { return (a > b ? a - b : b - a) <= tolerance; };
    EXPECT_TRUE(near(cam->GetDeviceTime(), NowFileTime(), 5 * kSecond));
    sim->SetState("cam1", R"({"clock_offset_s": -3600})");
    EXPECT_TRUE(near(cam->GetDeviceTime(), NowFileTime() - 3600 * kSecond, 5 * kSecond));
    for (const char* fault : {"no_result", "fault", "malformed"}) {
        sim->SetFaults("cam1", std::string(R"({"soap": {"GetTime": ")") + fault + "\"}}");
        EXPECT_EQ(cam->GetDeviceTime(), 0u) << fault;
    }
    // The plain models keep the framework's answers.
    CHalvexQTV recorder(41, "admin", "secret", 8443, "127.0.0.10");
    CHalvexCamera q7(42, "admin", "secret", 8443, "127.0.0.12");
    for (CHalvexBase* d : {static_cast<CHalvexBase*>(&recorder), static_cast<CHalvexBase*>(&q7)}) {
        EXPECT_EQ(d->GetDeviceTime(), 0u);
        EXPECT_EQ(d->OpenImportStream(1, 0, kUnixEpochFileTime, kUnixEpochFileTime + kSecond, 0, 100, 0), 0);
        EXPECT_EQ(d->StartImport(1, 0, kUnixEpochFileTime, kUnixEpochFileTime + kSecond, 100, 0), 2);
    }
    EXPECT_EQ(cam->GetDeviceTime(), 0u);  // still the GetTime fault
}

// ---- export requests ----

TEST_F(PtzImportTest, ExportRequestTimesAndSourcePerSectorAnswer) {
    REQUIRE_SIM();
    auto cam = Connected<CHalvexAnalytic>(43, "127.0.0.10");
    const uint64_t start = 132223104000000000ull + 9000000;  // 2020-01-01 00:00:00.9 UTC
    const struct {
        const char* name;
        std::string sectors;
        const char* fault;
        const char* source;
    } cases[] = {
        {"two sectors", R"([{"id": "s1"}, {"id": "s2"}])", nullptr, "s1"},
        {"no sector", "[]", nullptr, "enc.1"},
        {"sector request fails", R"([{"id": "s1"}])", R"({"soap": {"GetChannelSectorDetails": "fault"}})", "enc.1"},
    };
    for (const auto& c : cases) {
        sim->ClearFaults("cam1");
        sim->SetState("cam1", ChannelsWithSectors(c.sectors));
        if (c.fault != nullptr) sim->SetFaults("cam1", c.fault);
        const long since = sim->LastLogSeq();
        ASSERT_EQ(cam->OpenImportStream(7, 0, start, start + 10 * kSecond, 0, 1000, 0), 1) << c.name;
        const auto requests = sim->Log("cam1", {{"soap_op", "CreateExportRequest"}}, since);
        ASSERT_EQ(requests.size(), 1u) << c.name;
        const std::string& r = requests[0];
        EXPECT_EQ(DevSim::JsonField(r, "sourceId"), c.source) << c.name;
        EXPECT_EQ(DevSim::JsonField(r, "mediaId"), "video.1") << c.name;
        EXPECT_EQ(DevSim::JsonField(r, "type"), "video") << c.name;
        EXPECT_EQ(DevSim::JsonField(r, "exportFmt"), "") << c.name;
        EXPECT_EQ(DevSim::JsonField(r, "startTime"), "2020-01-01T00:00:00Z") << c.name;
        EXPECT_EQ(DevSim::JsonField(r, "endTime"), "2020-01-01T00:00:10Z") << c.name;
        EXPECT_EQ(r.find("RequestStream\": ["), std::string::npos) << "exactly one stream: " << r;
        EXPECT_EQ(cam->streams[0].exportPath.rfind("/media/export/", 0), 0u) << c.name;
    }
    // A refused export request leaves the export state as it was.
    sim->SetFaults("cam1", R"({"soap": {"CreateExportRequest": "fault"}})");
    const std::string path = cam->streams[0].exportPath;
    EXPECT_EQ(cam->OpenImportStream(8, 0, start, start + kSecond, 0, 1000, 0), 0);
    sim->SetFaults("cam1", R"({"soap": {"CreateExportRequest": "no_result"}})");
    EXPECT_EQ(cam->OpenImportStream(8, 0, start, start + kSecond, 0, 1000, 0), 0);
    EXPECT_EQ(cam->streams[0].exportPath, path);
    EXPECT_EQ(cam->OpenImportStream(8, 4, start, start + kSecond, 0, 1000, 0), 0);  // no such stream index
}

TEST_F(PtzImportTest, ReadStepsDeliverShiftedFramesAndTheEnd) {
    REQUIRE_SIM();
    sim->SetState("cam1", R"({"media": {"export_max_frames": 3}, "clock_offset_s": -3600})");
    auto cam = Connected<CHalvexAnalytic>(44, "127.0.0.10");
    ImportHost host;
    host.Attach(*cam);
    const uint64_t start = NowFileTime() - 600 * kSecond;
    ASSERT_EQ(cam->OpenImportStream(1, 0, start, start + 10 * kSecond, 0, 1000, 0), 1);
    std::vector<int> results;
    for (int i = 0; i < 6; ++i) {
        int bytes = -1;
        const int r = cam->ReadImportStream(1, 0, 0, 0, 1000, 0, &bytes);
        results.push_back(r);
        if (r != 12) break;
        EXPECT_GT(bytes, 0);
    }
    EXPECT_EQ(results, (std::vector<int>{12, 12, 12, 0}));
    EXPECT_EQ(cam->streams[0].exportSocket.load(), -1);
    // The recording's times (device clock) come back shifted onto the host clock: the
    // device runs an hour behind, so its frames of `start` are an hour later here.
    ASSERT_EQ(host.Frames(), 3u);
    const uint64_t expected = start + 3600 * kSecond;
    const uint64_t first = host.frameTimes[0];
    EXPECT_LT(first > expected ? first - expected : expected - first, 5 * kSecond);
    // 10 fps; the clock difference is read anew for each frame, so allow for its drift.
    const int64_t step = static_cast<int64_t>(host.frameTimes[1] - host.frameTimes[0]);
    EXPECT_NEAR(static_cast<double>(step), kSecond / 10.0, kSecond / 4.0);
    HostDisconnect(*cam, 0);  // the live reader records into the same settings
    EXPECT_EQ(cam->m_streamSettings[0].width, 640);
}

TEST_F(PtzImportTest, OpeningAgainClosesTheOpenExportConnection) {
    REQUIRE_SIM();
    auto cam = Connected<CHalvexAnalytic>(45, "127.0.0.10");
    const uint64_t start = NowFileTime() - 600 * kSecond;
    const long since = sim->LastLogSeq();
    ASSERT_EQ(cam->OpenImportStream(1, 0, start, start + 10 * kSecond, 0, 1000, 0), 1);
    int bytes = 0;
    ASSERT_EQ(cam->ReadImportStream(1, 0, 0, 0, 1000, 0, &bytes), 12);
    EXPECT_GE(cam->streams[0].exportSocket.load(), 0);
    EXPECT_TRUE(cam->streams[0].exportConnected.load());
    const std::string firstPath = cam->streams[0].exportPath;

    ASSERT_EQ(cam->OpenImportStream(2, 0, start, start + 10 * kSecond, 0, 1000, 0), 1);
    EXPECT_EQ(cam->streams[0].exportSocket.load(), -1);
    EXPECT_FALSE(cam->streams[0].exportConnected.load());
    EXPECT_NE(cam->streams[0].exportPath, firstPath);
    ASSERT_EQ(cam->ReadImportStream(2, 0, 0, 0, 1000, 0, &bytes), 12);  // connects anew
    std::vector<std::string> media;
    for (const std::string& e : sim->Log("cam1", {{"media", "true"}, {"kind", "export"}}, since)) {
        media.push_back(DevSim::JsonField(e, "path"));
    }
    EXPECT_EQ(media, (std::vector<std::string>{firstPath, cam->streams[0].exportPath}));
}

// ---- whole imports through the import thread ----

TEST_F(PtzImportTest, ImportOfARangeEndsWithFinished) {
    REQUIRE_SIM();
    sim->SetState("cam1", R"({"media": {"export_max_frames": 3}})");
    auto cam = Connected<CHalvexAnalytic>(46, "127.0.0.10");
    ImportHost host;
    host.Attach(*cam);
    const uint64_t start = NowFileTime() - 600 * kSecond;
    ASSERT_EQ(cam->StartImport(5, 0, start, start + 10 * kSecond, 1000000, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return host.Ended(); }, 10000));
    EXPECT_EQ(host.Statuses(), (std::vector<std::pair<int, std::string>>{{11, "Import started"},
                                                                          {0, "Import finished!"}}));
    EXPECT_EQ(host.Frames(), 3u);
    ASSERT_TRUE(WaitFor([&] { return !cam->m_importRunning.load(); }));
}

// An export whose first packet is not a video frame goes on: the packet is handed to its
// callback and the connection stays open for the next step.
TEST_F(PtzImportTest, AnExportThatStartsWithAudioGoesOn) {
    REQUIRE_SIM();
    auto cam = Connected<CHalvexAnalytic>(47, "127.0.0.10");
    sim->SetFaults("cam1", R"({"media": {"kind": "audio", "after": 0}})");
    ImportHost host;
    host.Attach(*cam);
    const uint64_t start = NowFileTime() - 600 * kSecond;
    ASSERT_EQ(cam->OpenImportStream(1, 0, start, start + 10 * kSecond, 0, 1000, 0), 1);
    int bytes = 0;
    EXPECT_EQ(cam->ReadImportStream(1, 0, 0, 0, 1000, 0, &bytes), 13);
    EXPECT_GE(cam->streams[0].exportSocket.load(), 0);
    EXPECT_TRUE(cam->streams[0].exportConnected.load());
    EXPECT_EQ(host.audio, 1);
    EXPECT_EQ(host.Frames(), 0u);
}

// Whole imports of exports that carry more than video frames: every frame arrives, the
// other packets go to their callbacks, the frame times stay on one clock; only a packet
// type an export does not carry ends the import early.
TEST_F(PtzImportTest, ImportsOfExportsWithOtherPackets) {
    REQUIRE_SIM();
    using Statuses = std::vector<std::pair<int, std::string>>;
    const Statuses finished = {{11, "Import started"}, {0, "Import finished!"}};
    struct Case {
        const char* name;
        const char* media;   // merged into the baseline of 20 frames at 10 fps
        const char* faults;  // set after Connect, or null
        int clockOffsetS;
        Statuses statuses;
        size_t frames;
        int framesWithBlocks, audio, metadata;
        size_t unshifted;  // leading frames stamped with the device's own time (no good clock read yet)
    };
    const Case cases[] = {
        {"parameter blocks before each key frame", R"({"param_blocks": true})", nullptr, 0, finished, 20, 2, 0, 0, 0},
        {"audio with every frame", R"({"export_audio": true})", nullptr, 0, finished, 20, 0, 20, 0, 0},
        {"metadata every fifth frame", R"({"export_metadata": true, "metadata_every": 5})", nullptr, 0, finished, 20,
         0, 0, 4, 0},
        {"all three", R"({"param_blocks": true, "export_audio": true, "export_metadata": true, "metadata_every": 5})",
         nullptr, 0, finished, 20, 2, 20, 4, 0},
        {"a packet type an export does not carry", "{}", R"({"media": {"kind": "bad_type", "type": 4, "after": 3}})", 0,
         {{11, "Import started"}, {7, "Import Error = 7"}}, 3, 0, 0, 0, 0},
        // The import thread reads the clock once, then every frame does: the fourth read is
        // the third frame's.
        {"one failed clock read, device an hour behind", "{}", R"({"soap_after": {"GetTime": {"after": 3}}})", -3600,
         finished, 20, 0, 0, 0, 0},
        {"two failed clock reads with audio between", R"({"export_audio": true})",
         R"({"soap_after": {"GetTime": {"after": 4, "count": 2}}})", -3600, finished, 20, 0, 20, 0, 0},
        // The first frame keeps the offset the import opened with.
        {"the first frame's clock read fails", "{}", R"({"soap_after": {"GetTime": {"after": 1}}})", -3600, finished,
         20, 0, 0, 0, 0},
        // The opening read is tried again: the device is asked for the right hour.
        {"the opening clock read fails once, device an hour ahead", "{}",
         R"({"soap_after": {"GetTime": {"after": 0, "count": 1}}})", 3600, finished, 20, 0, 0, 0, 0},
        {"the device clock cannot be read", "{}", R"({"soap": {"GetTime": "fault"}})", 3600,
         {{10, "Device clock unreadable"}}, 0, 0, 0, 0, 0},
        // An empty frame is skipped; the frames behind it arrive.
        {"a zero-length frame", "{}", R"({"media": {"kind": "empty_frame", "after": 5}})", 0, finished, 20, 0, 0, 0,
         0},
        // A recording cut between key frames: the delta frames before its first key frame
        // are not delivered, and the final text counts them.
        {"an export that starts with three delta frames", R"({"export_leading_delta_frames": 3})", nullptr, 0,
         {{11, "Import started"}, {0, "Import finished! (3 frames without a known codec not delivered)"}}, 17, 0, 0,
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        sim->SetState("cam1", R"({"media": {"export_max_frames": 20}, "clock_offset_s": )" +
                                  std::to_string(c.clockOffsetS) + "}");
        sim->SetState("cam1", std::string(R"({"media": )") + c.media + "}");
        auto cam = Connected<CHalvexAnalytic>(60, "127.0.0.10");
        if (c.faults != nullptr) sim->SetFaults("cam1", c.faults);
        ImportHost host;
        host.Attach(*cam);
        const uint64_t start = NowFileTime() - 600 * kSecond;
        ASSERT_EQ(cam->StartImport(9, 0, start, start + 2 * kSecond, 1000000, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return host.Ended(); }, 20000));
        ASSERT_TRUE(WaitFor([&] { return !cam->m_importRunning.load(); }));
        EXPECT_EQ(host.Statuses(), c.statuses);
        std::lock_guard<std::mutex> l(host.m);
        EXPECT_EQ(host.frameTimes.size(), c.frames);
        EXPECT_EQ(host.framesWithBlocks, c.framesWithBlocks);
        EXPECT_EQ(host.audio, c.audio);
        EXPECT_EQ(host.metadata, c.metadata);
        // Every imported frame carries the export's codec and size.
        for (size_t i = 0; i < host.frameFormats.size(); ++i) {
            EXPECT_EQ(host.frameFormats[i], (ImportHost::Format{6, 640, 360})) << "frame " << i;
        }
        // The export begins 3 s before the range; its frames come back on the host clock,
        // 100 ms apart (the difference of the clocks is read anew for every frame).
        for (size_t i = 0; i < host.frameTimes.size(); ++i) {
            const int64_t expected = static_cast<int64_t>(start - 3 * kSecond + i * kSecond / 10) -
                                     (i < c.unshifted ? -c.clockOffsetS * static_cast<int64_t>(kSecond) : 0);
            EXPECT_NEAR(static_cast<double>(static_cast<int64_t>(host.frameTimes[i]) - expected), 0.0,
                        2.0 * kSecond)
                << "frame " << i;
        }
        for (size_t i = c.unshifted + 1; i < host.frameTimes.size(); ++i) {
            const int64_t step = static_cast<int64_t>(host.frameTimes[i] - host.frameTimes[i - 1]);
            EXPECT_NEAR(static_cast<double>(step), kSecond / 10.0, kSecond / 4.0) << "frame " << i;
        }
    }
}

// An abort ends a running import with "Abort requested" alone, whether a step waits for
// the device (the abort closes the export connection under it) or the import pauses for
// its bandwidth; from a host thread it returns once that status is delivered.
TEST_F(PtzImportTest, AbortDuringAnImportReportsTheAbortAlone) {
    REQUIRE_SIM();
    const struct {
        const char* name;
        const char* media;
        int bandwidth;
    } cases[] = {
        {"a step waits for a slow device", R"({"export_speed": 0.02})", 1000000},  // 5 s a frame
        {"the pacing pause", R"({"export_speed": 0})", 8},                         // about 1 s a step
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        sim->SetState("cam1", std::string(R"({"media": )") + c.media + "}");
        auto cam = Connected<CHalvexAnalytic>(61, "127.0.0.10");
        ImportHost host;
        host.Attach(*cam);
        const uint64_t start = NowFileTime() - 600 * kSecond;
        ASSERT_EQ(cam->StartImport(10, 0, start, start + 10 * kSecond, c.bandwidth, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return host.Frames() >= 1; }, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // inside the next step, or the pause
        ASSERT_TRUE(cam->m_importRunning.load());
        const auto t0 = Clock::now();
        EXPECT_EQ(cam->AbortImport(10), 0);
        // From a host thread AbortImport returns once the import has ended and delivered its
        // last callback, within the stop bound.
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(),
                  halvex_test::kStopBoundMs);
        EXPECT_FALSE(cam->m_importRunning.load());
        EXPECT_TRUE(host.Ended()) << "AbortImport returned before the final status";
        const size_t frames = host.Frames();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(host.Frames(), frames) << "a frame after AbortImport returned";
        EXPECT_EQ(host.Statuses(), (std::vector<std::pair<int, std::string>>{{11, "Import started"},
                                                                              {4, "Abort requested"}}));
        EXPECT_EQ(cam->streams[0].exportSocket.load(), -1);
        EXPECT_FALSE(cam->streams[0].exportConnected.load());
    }
}

TEST_F(PtzImportTest, DisconnectOfLiveStreamZeroEndsAnImport) {
    REQUIRE_SIM();
    auto cam = Connected<CHalvexAnalytic>(48, "127.0.0.10");
    ImportHost host;
    host.Attach(*cam);
    const uint64_t start = NowFileTime() - 600 * kSecond;
    // Paced slowly (about 0.1 s per frame), so the import is still running below.
    ASSERT_EQ(cam->StartImport(7, 0, start, start + 10 * kSecond, 64, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return host.Frames() >= 2; }, 10000));
    const auto t0 = Clock::now();
    HostDisconnect(*cam, 0);
    ASSERT_TRUE(WaitFor([&] { return host.Ended(); }, 5000));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 3000);
    const auto statuses = host.Statuses();
    EXPECT_EQ(statuses.back(), (std::pair<int, std::string>{8, "Import Error = 8"}));
    EXPECT_LT(host.Frames(), 100u);

    // A Connect of stream 0 clears the stop: the next import runs to its end.
    sim->SetState("cam1", R"({"media": {"export_max_frames": 3}})");
    ASSERT_EQ(HostConnect(*cam, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return !cam->m_importRunning.load(); }));
    ImportHost again;
    again.Attach(*cam);
    ASSERT_EQ(cam->StartImport(8, 0, start, start + 10 * kSecond, 1000000, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return again.Ended(); }, 10000));
    EXPECT_EQ(again.Statuses().back(), (std::pair<int, std::string>{0, "Import finished!"}));
}

// An export recorded with another codec and size than live stream 0, imported while the live
// stream runs: each stream's frames carry their own codec and size, whichever stream's key
// frame came last.
TEST_F(PtzImportTest, LiveAndImportedFramesKeepTheirOwnCodecAndSize) {
    REQUIRE_SIM();
    sim->SetState("cam1", ChannelsWithSectors(R"([{"id": "sector.a"}])", 1280, 720));
    // 20 frames at the recording's own rate (2 s), key frames every second in both streams.
    sim->SetState("cam1", R"({"media": {"export_max_frames": 20, "export_speed": 1,
        "export_video": {"codec": "mpeg4", "width": 640, "height": 360}}})");
    ImportHost host;  // outlives the device, whose live frames it records
    auto cam = Connected<CHalvexAnalytic>(62, "127.0.0.10");
    host.Attach(*cam, true);
    const uint64_t start = NowFileTime() - 600 * kSecond;
    ASSERT_EQ(cam->StartImport(12, 0, start, start + 2 * kSecond, 1000000, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return host.Ended(); }, 10000));
    EXPECT_EQ(host.Statuses(), (std::vector<std::pair<int, std::string>>{{11, "Import started"},
                                                                          {0, "Import finished!"}}));
    HostDisconnect(*cam, 0);
    std::lock_guard<std::mutex> l(host.m);
    ASSERT_EQ(host.frameFormats.size(), 20u);
    for (size_t i = 0; i < host.frameFormats.size(); ++i) {
        EXPECT_EQ(host.frameFormats[i], (ImportHost::Format{4, 640, 360})) << "imported frame " << i;
    }
    ASSERT_GE(host.liveFormats.size(), 10u);  // the live stream ran beside the import
    for (size_t i = 0; i < host.liveFormats.size(); ++i) {
        EXPECT_EQ(host.liveFormats[i], (ImportHost::Format{6, 1280, 720})) << "live frame " << i;
    }
    // The stream's settings hold what the live stream reported.
    EXPECT_EQ(cam->m_streamSettings[0].codec, 6);
    EXPECT_EQ(cam->m_streamSettings[0].width, 1280);
    EXPECT_EQ(cam->m_streamSettings[0].height, 720);
}

// An import has a stop of its own: a stop of live stream 0 ends at most the import that runs
// when it comes, and a Connect of a stream never ends one.
TEST_F(PtzImportTest, LiveStreamStopsAndConnectsBesideAnImport) {
    REQUIRE_SIM();
    using Statuses = std::vector<std::pair<int, std::string>>;
    const Statuses finished = {{11, "Import started"}, {0, "Import finished!"}};
    enum Step { kNothing, kDisconnect0, kConnect0 };
    const struct {
        const char* name;
        Step before;  // before the import starts
        Step during;  // once it has delivered a few frames
        Statuses statuses;
        bool endsEarly;  // fewer than all frames arrive; then a second import runs to its end
    } cases[] = {
        {"stream 0 disconnected before, live video on stream 1", kDisconnect0, kNothing, finished, false},
        {"stream 0 connected again while the import runs", kNothing, kConnect0, finished, false},
        {"stream 0 disconnected while the import runs", kNothing, kDisconnect0,
         {{11, "Import started"}, {8, "Import Error = 8"}}, true},
    };
    auto run = [&](CHalvexAnalytic& cam, Step step) {
        if (step == kDisconnect0) HostDisconnect(cam, 0);
        if (step == kConnect0) {
            EXPECT_EQ(HostConnect(cam, 0), 0);
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // 20 frames at the recording's own rate: the import runs for 2 s.
        sim->SetState("cam1", R"({"media": {"export_max_frames": 20, "export_speed": 1}})");
        auto cam = Connected<CHalvexAnalytic>(63, "127.0.0.10");
        run(*cam, c.before);
        if (c.before == kDisconnect0) {
            ASSERT_EQ(HostConnect(*cam, 1), 0);
        }
        ImportHost host;
        host.Attach(*cam);
        const uint64_t start = NowFileTime() - 600 * kSecond;
        ASSERT_EQ(cam->StartImport(13, 0, start, start + 2 * kSecond, 1000000, 0), 0);
        if (c.during != kNothing) {
            ASSERT_TRUE(WaitFor([&] { return host.Frames() >= 3; }, 10000));
            run(*cam, c.during);
        }
        ASSERT_TRUE(WaitFor([&] { return host.Ended(); }, 10000));
        EXPECT_EQ(host.Statuses(), c.statuses);
        if (!c.endsEarly) {
            EXPECT_EQ(host.Frames(), 20u);
            continue;
        }
        EXPECT_LT(host.Frames(), 20u);
        // The next import is not held back by the stop of the last one.
        ASSERT_TRUE(WaitFor([&] { return !cam->m_importRunning.load(); }));
        sim->SetState("cam1", R"({"media": {"export_speed": 0}})");
        ImportHost again;
        again.Attach(*cam);
        ASSERT_EQ(cam->StartImport(14, 0, start, start + 2 * kSecond, 1000000, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return again.Ended(); }, 10000));
        EXPECT_EQ(again.Statuses(), finished);
        EXPECT_EQ(again.Frames(), 20u);
    }
}

// A stop carries the import it was aimed at. The wake of a stop that comes late, after its
// import has ended and the next one (started from its "Abort requested", say) runs, shuts
// down neither that next import's web-service call nor its export connection; the same
// wake aimed at the running import does, at once. AbortImport itself returns once the
// aborted import has ended.
TEST_F(PtzImportTest, ALateWakeOfAnEndedImportLeavesTheNextImportAlone) {
    REQUIRE_SIM();
    const struct {
        const char* name;
        const char* media;
        const char* faults;  // set for the second import
    } cases[] = {
        {"its clock read under way", R"({"export_speed": 0})", R"({"stall": {"GetTime": "hang"}})"},
        {"its export step under way", R"({"export_speed": 0.02})", "{}"},  // 5 s a frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        sim->SetState("cam1", std::string(R"({"media": )") + c.media + "}");
        auto cam = Connected<CHalvexAnalytic>(64, "127.0.0.10");
        const uint64_t start = NowFileTime() - 600 * kSecond;
        ImportHost first;
        first.Attach(*cam);
        ASSERT_EQ(cam->StartImport(20, 0, start, start + 10 * kSecond, 8, 0), 0);
        const uint64_t firstTicket = cam->m_importThread.m_ticket.load();
        ASSERT_TRUE(WaitFor([&] { return first.Statuses().size() >= 1; }, 10000));
        EXPECT_EQ(cam->AbortImport(20), 0);
        EXPECT_FALSE(cam->m_importRunning.load()) << "AbortImport returned before the import ended";
        EXPECT_EQ(first.Statuses().back(), (std::pair<int, std::string>{4, "Abort requested"}));

        ASSERT_TRUE(sim->SetFaults("cam1", c.faults));
        ImportHost next;
        next.Attach(*cam);
        const long since = sim->LastLogSeq();
        ASSERT_EQ(cam->StartImport(21, 0, start, start + 10 * kSecond, 1000000, 0), 0);
        const auto clockReads = [&] { return sim->Log("cam1", {{"stall_begins", "GetTime"}}, since).size(); };
        const bool inClockRead = std::string(c.faults) != "{}";
        if (inClockRead) {
            ASSERT_TRUE(WaitFor([&] { return clockReads() >= 1; }, 5000));
        } else {
            ASSERT_TRUE(WaitFor([&] { return next.Frames() >= 1; }, 10000));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // inside the call, or the next step
        const size_t readsBefore = clockReads();
        const int socketBefore = cam->streams[0].exportSocket.load();

        cam->WakeImport(firstTicket);  // the first import's stop, late
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(cam->m_importRunning.load());
        EXPECT_EQ(next.Statuses().size(), inClockRead ? 0u : 1u);
        if (inClockRead) {
            EXPECT_EQ(clockReads(), readsBefore) << "the clock read was cut and made again";
        } else {
            EXPECT_GE(socketBefore, 0);
            EXPECT_EQ(cam->streams[0].exportSocket.load(), socketBefore) << "the export connection was closed";
            EXPECT_EQ(next.Frames(), 1u);
        }

        // Aimed at the running import, the wake ends what it waits in at once.
        cam->WakeImport(cam->m_importThread.m_ticket.load());
        if (inClockRead) {
            EXPECT_TRUE(WaitFor([&] { return clockReads() > readsBefore; }, 1000)) << "the clock read was not cut";
        } else {
            EXPECT_TRUE(WaitFor([&] { return next.Ended(); }, 1000)) << "the export step was not cut";
        }
        cam->AbortImport(21);
        EXPECT_FALSE(cam->m_importRunning.load());
        sim->ClearFaults("cam1");
    }
}

