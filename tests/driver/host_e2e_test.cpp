// Live video end to end: the built plug-in loaded by the test host, its settings
// from the installation file, against the simulated camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/devsim_fixture.h"
#include "support/plugin_settings.h"
#include "support/timing_bounds.h"
#include "tools/testhost/plugin_host.h"
#include "support/wait_for.h"

namespace {

using Clock = std::chrono::steady_clock;
using halvex_test::WaitFor;

long MsSince(Clock::time_point t0) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

}  // namespace

TEST(HostEndToEnd, LiveVideoChannelListAndQuit) {
    if (!halvex_test::DevSim::InNetworkNamespace()) GTEST_SKIP() << "needs netns-run";
    halvex_test::DevSim sim;
    ASSERT_TRUE(sim.StartFile(halvex_test::DevSim::DefaultScenarioPath())) << sim.error();
    const std::string scenario = halvex_test::DevSim::ReadFile(halvex_test::DevSim::DefaultScenarioPath());
    halvex_test::WritePluginSettings(sim, scenario);

    testhost::PluginLibrary plugin(testhost::PluginPath());
    ASSERT_TRUE(plugin.missing().empty());
    const testhost::PluginApi& api = plugin.api();
    unsigned char first = 0, models = 0;
    api.registerPlugin(&first, &models);

    HalvexDevice dev = api.createDevice_3(5, "admin", "secret", 8443, "127.0.0.10");
    ASSERT_NE(dev, nullptr);
    testhost::Recorder rec;
    rec.Attach(api, dev);
    api.SetAddInfo(0, 0, dev);
    api.UpdateData(dev);

    char list[256];
    int32_t length = 0;
    const std::string item = "<Url source=\"Front door\"/>";
    EXPECT_EQ(api.GetConfigInfo(list, static_cast<int32_t>(item.size() + 2), &length, dev), 0);
    EXPECT_EQ(length, static_cast<int32_t>(item.size() + 2));
    EXPECT_EQ(std::string(list, item.size()), item);

    ASSERT_EQ(api.Connect(dev, 0), 0);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> l(rec.mutex);
        return rec.video.size() >= 10;
    }));
    EXPECT_EQ(api.IsConnected(dev, 0), 1);
    {
        std::lock_guard<std::mutex> l(rec.mutex);
        EXPECT_EQ(rec.video.front().info.codec, 6);
        EXPECT_EQ(rec.video.front().info.width, 1280);
        EXPECT_EQ(rec.video.front().streamIndex, 0);
        // Timestamps are file times near the host clock and do not go back.
        for (size_t i = 1; i < rec.video.size(); ++i) EXPECT_GE(rec.video[i].time, rec.video[i - 1].time);
    }
    EXPECT_TRUE(WaitFor([&] { return rec.audioFrames.load() > 0 && rec.metadataPackets.load() > 0; }));
    EXPECT_EQ(rec.badContext.load(), 0);
    char t1[100] = {}, t2[100] = {}, t3[100] = {}, t4[100] = {}, t5[2048] = {};
    api.GetDeviceInformation(t1, t2, t3, t4, t5, dev);
    EXPECT_STREQ(t2, "Halvex Simulated Camera");

    api.SetToDisconnect(dev, 0);
    EXPECT_EQ(api.Disconnect(dev, 0), 0);
    EXPECT_EQ(api.IsConnected(dev, 0), 0);
    ASSERT_EQ(api.Connect(dev, 0), 0);  // the stored login is reused
    api.Quit(dev);
    // The key never reaches the host's error log or standard output of the plug-in.
    for (const auto& n : rec.notices) {
        EXPECT_EQ(n.text.find(halvex_test::DevSim::JsonField(scenario, "identity_key")), std::string::npos);
    }
}

// The audio the host receives, per codec: the codec bit, the stereo flag, the value per
// channel and the codec's own data (the G.726 rate as 8000 Hz steps, the AAC configuration).
TEST(HostEndToEnd, LiveAudioAsTheHostReceivesIt) {
    if (!halvex_test::DevSim::InNetworkNamespace()) GTEST_SKIP() << "needs netns-run";
    halvex_test::DevSim sim;
    ASSERT_TRUE(sim.StartFile(halvex_test::DevSim::DefaultScenarioPath())) << sim.error();
    const std::string scenario = halvex_test::DevSim::ReadFile(halvex_test::DevSim::DefaultScenarioPath());
    halvex_test::WritePluginSettings(sim, scenario);
    testhost::PluginLibrary plugin(testhost::PluginPath());
    const testhost::PluginApi& api = plugin.api();
    unsigned char first = 0, models = 0;
    api.registerPlugin(&first, &models);

    struct Case {
        const char* codec;
        int channels, rate;
        int32_t bit;
        uint8_t stereo;
        int32_t bitsPerSample;  // G.726: the rate in 8000 Hz steps
        std::vector<uint8_t> config;
    } cases[] = {
        {"g726", 2, 16000, 64, 1, 2, {}},
        {"g726", 1, 8000, 64, 0, 1, {}},
        {"aac", 1, 8000, 8, 0, 0, {0x15, 0x88}},
        {"g711", 2, 8000, 16, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " x" + std::to_string(c.channels));
        ASSERT_TRUE(sim.SetState("cam1", std::string(R"({"channels": [
            {"id": "video.1", "name": "Front door", "state": "online", "assoc_ids": ["audio.1"],
             "video": [{"encoder_id": "enc.1.hi", "codec": "h264", "resolution_hint": 4, "width": 320,
                        "height": 240, "fps": 25}]},
            {"id": "audio.1", "name": "mic", "state": "online",
             "audio": [{"encoder_id": "aenc.1", "codec": ")") + c.codec + R"(", "channels": )" +
                                            std::to_string(c.channels) + R"(, "samp_rate": )" +
                                            std::to_string(c.rate) + "}]}]}"));
        HalvexDevice dev = api.createDevice_3(6, "admin", "secret", 8443, "127.0.0.10");
        ASSERT_NE(dev, nullptr);
        testhost::Recorder rec;
        rec.Attach(api, dev);
        ASSERT_EQ(api.Connect(dev, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return rec.audioFrames.load() > 0; }));
        api.Quit(dev);
        std::lock_guard<std::mutex> l(rec.mutex);
        ASSERT_FALSE(rec.audio.empty());
        const AudioInfo& info = rec.audio.front().info;
        EXPECT_EQ(info.codec, c.bit);
        EXPECT_EQ(info.multiChannel, c.stereo);
        EXPECT_EQ(info.value, 64000);  // the simulator sends 64000 per channel
        EXPECT_EQ(info.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ(std::vector<uint8_t>(info.config, info.config + info.configLength), c.config);
        EXPECT_GT(rec.audio.front().size, 0);
    }
}

// An import through the built library: paced by the bandwidth, frames through the import
// callback, the status sequence; the plain models refuse to import.
TEST(HostEndToEnd, PacedImportAndItsStatuses) {
    if (!halvex_test::DevSim::InNetworkNamespace()) GTEST_SKIP() << "needs netns-run";
    halvex_test::DevSim sim;
    ASSERT_TRUE(sim.StartFile(halvex_test::DevSim::DefaultScenarioPath())) << sim.error();
    // Synthetic frames of known size: two key frames of 4000 bytes and 48 of 800.
    ASSERT_TRUE(sim.SetState("cam1", R"({"media": {"ffmpeg": "off", "export_max_frames": 50}})"));
    const std::string scenario = halvex_test::DevSim::ReadFile(halvex_test::DevSim::DefaultScenarioPath());
    halvex_test::WritePluginSettings(sim, scenario);

    testhost::PluginLibrary plugin(testhost::PluginPath());
    ASSERT_TRUE(plugin.missing().empty());
    const testhost::PluginApi& api = plugin.api();
    unsigned char first = 0, models = 0;
    api.registerPlugin(&first, &models);

    constexpr uint64_t kSecond = 10000000;
    const uint64_t now = 116444736000000000ull +
                         static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count()) *
                             10;
    const uint64_t start = now - 600 * kSecond;

    using Factory = HalvexDevice (*)(int32_t, const char*, const char*, unsigned short, const char*);
    for (Factory plain : {api.createDevice_0, api.createDevice_1, api.createDevice_2}) {
        HalvexDevice d = plain(7, "admin", "secret", 8443, "127.0.0.10");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(api.StartImport(1, 0, start, start + 10 * kSecond, 1000, 0, d), 2);
        api.Quit(d);
    }

    HalvexDevice dev = api.createDevice_3(8, "admin", "secret", 8443, "127.0.0.10");
    ASSERT_NE(dev, nullptr);
    testhost::Recorder rec;
    rec.Attach(api, dev);
    api.SetAddInfo(0, 0, dev);
    api.UpdateData(dev);
    ASSERT_EQ(api.Connect(dev, 0), 0);

    // 46,400 bytes at 100 kbit/s: about 3.6 s of pacing; unpaced the export takes well under 2 s.
    const auto t0 = Clock::now();
    ASSERT_EQ(api.StartImport(3, 0, start, start + 10 * kSecond, 100, 0, dev), 0);
    EXPECT_EQ(api.StartImport(4, 0, start, start + 10 * kSecond, 100, 0, dev), 16);  // one at a time
    ASSERT_TRUE(WaitFor([&] { return rec.NoticesOf("importStatus").size() >= 2; }, 30000));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const auto statuses = rec.NoticesOf("importStatus");
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].values, (std::vector<int64_t>{3, 11}));
    EXPECT_EQ(statuses[0].text, "Import started");
    EXPECT_EQ(statuses[1].values, (std::vector<int64_t>{3, 0}));
    EXPECT_EQ(statuses[1].text, "Import finished!");
    EXPECT_GE(seconds, 2.5);
    const auto frames = rec.NoticesOf("importVideo");
    ASSERT_EQ(frames.size(), 50u);
    int64_t bytes = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        bytes += frames[i].values[0];
        EXPECT_EQ(frames[i].values[2], 0);  // stream index
    }
    EXPECT_EQ(bytes, 46400);
    // 50 frames at 25 fps span 1.96 s of recording; each frame's shift onto the host
    // clock comes from its own device clock read, so allow for that read's jitter.
    const int64_t span = frames.back().values[1] - frames.front().values[1];
    EXPECT_GT(span, static_cast<int64_t>(kSecond) / 2);
    EXPECT_LT(span, 4 * static_cast<int64_t>(kSecond));
    // The recording started at the requested time less the framework's 3 seconds.
    const int64_t lead = static_cast<int64_t>(start) - frames[0].values[1];
    EXPECT_GT(lead, 1 * static_cast<int64_t>(kSecond));
    EXPECT_LT(lead, 5 * static_cast<int64_t>(kSecond));
    EXPECT_EQ(rec.badContext.load(), 0);
    api.Quit(dev);
}

// Disconnect and Quit of a live device that is idle return at once in every model: the
// reader is woken through its socket and the tick thread's pause ends with the stop.
TEST(HostEndToEnd, DisconnectAndQuitOfAnIdleLiveDeviceReturnAtOnceInEveryModel) {
    if (!halvex_test::DevSim::InNetworkNamespace()) GTEST_SKIP() << "needs netns-run";
    halvex_test::DevSim sim;
    ASSERT_TRUE(sim.StartFile(halvex_test::DevSim::DefaultScenarioPath())) << sim.error();
    const std::string scenario = halvex_test::DevSim::ReadFile(halvex_test::DevSim::DefaultScenarioPath());
    halvex_test::WritePluginSettings(sim, scenario);
    // The camera's channels plus one in the form the "Q7" model looks for ("video.v-" and its URL).
    const size_t at = scenario.find("\"channels\": [");
    std::string channels = scenario.substr(at, scenario.find("\"audio_outputs\"", at) - at);
    while (!channels.empty() && (channels.back() == ' ' || channels.back() == '\n' || channels.back() == ',')) {
        channels.pop_back();
    }
    channels.pop_back();  // the list's closing bracket
    channels += R"(, {"id": "video.v-2", "name": "Side door", "state": "online",
        "video": [{"encoder_id": "q.2", "codec": "h264", "resolution_hint": 4, "width": 640, "height": 360}]}])";
    ASSERT_TRUE(sim.SetState("cam1", "{" + channels + "}"));

    testhost::PluginLibrary plugin(testhost::PluginPath());
    ASSERT_TRUE(plugin.missing().empty());
    const testhost::PluginApi& api = plugin.api();
    unsigned char first = 0, models = 0;
    api.registerPlugin(&first, &models);

    struct Model {
        const char* name;
        decltype(api.createDevice_0) create;
        const char* channel;  // the host's video channel setting
    };
    const Model kModels[] = {
        {"Q7", api.createDevice_0, "2"},         {"QTV/8800 Series", api.createDevice_1, "Front door"},
        {"4400 Series", api.createDevice_2, "Front door"}, {"Camera", api.createDevice_3, "Front door"},
        {"PTZ", api.createDevice_4, "Front door"}, {"Encoder", api.createDevice_5, "Front door"},
    };
    for (const Model& m : kModels) {
        HalvexDevice dev = m.create(40, "admin", "secret", 8443, "127.0.0.10");
        ASSERT_NE(dev, nullptr) << m.name;
        testhost::Recorder rec;
        rec.Attach(api, dev);
        api.SetVideoChannel(0, m.channel, dev);
        auto connectLive = [&] {
            {
                std::lock_guard<std::mutex> l(rec.mutex);
                rec.video.clear();
            }
            if (api.Connect(dev, 0) != 0) return false;
            return WaitFor([&] {
                std::lock_guard<std::mutex> l(rec.mutex);
                return rec.video.size() >= 3;
            });
        };
        ASSERT_TRUE(connectLive()) << m.name;
        // Let the tick thread (where the model runs one) go into its pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        auto t0 = Clock::now();
        api.SetToDisconnect(dev, 0);
        EXPECT_EQ(api.Disconnect(dev, 0), 0) << m.name;
        EXPECT_LT(MsSince(t0), halvex_test::kPromptMs) << m.name << ": Disconnect";
        EXPECT_EQ(api.IsConnected(dev, 0), 0) << m.name;

        ASSERT_TRUE(connectLive()) << m.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        t0 = Clock::now();
        api.Quit(dev);
        EXPECT_LT(MsSince(t0), halvex_test::kPromptMs) << m.name << ": Quit";
        EXPECT_EQ(rec.badContext.load(), 0) << m.name;
    }
}

// The host reads a stream's codec and size while its live reader records them from the
// stream's codec headers: the reads see the stream's values (the thread sanitizer run
// checks that they do so without a race).
TEST(HostEndToEnd, StreamSettingsReadWhileTheReaderRecordsThem) {
    if (!halvex_test::DevSim::InNetworkNamespace()) GTEST_SKIP() << "needs netns-run";
    halvex_test::DevSim sim;
    ASSERT_TRUE(sim.StartFile(halvex_test::DevSim::DefaultScenarioPath())) << sim.error();
    const std::string scenario = halvex_test::DevSim::ReadFile(halvex_test::DevSim::DefaultScenarioPath());
    halvex_test::WritePluginSettings(sim, scenario);
    testhost::PluginLibrary plugin(testhost::PluginPath());
    const testhost::PluginApi& api = plugin.api();
    unsigned char first = 0, models = 0;
    api.registerPlugin(&first, &models);

    HalvexDevice dev = api.createDevice_3(9, "admin", "secret", 8443, "127.0.0.10");
    ASSERT_NE(dev, nullptr);
    testhost::Recorder rec;
    rec.Attach(api, dev);
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::atomic<bool> sawStream{false};
    std::thread reader([&] {
        while (!done.load()) {
            const int32_t codec = api.GetCodec(0, dev);
            const unsigned short width = api.GetWidth(0, dev);
            const unsigned short height = api.GetHeight(0, dev);
            if (codec == 6 && width == 1280 && height != 0) sawStream = true;
            ++reads;
        }
    });
    ASSERT_EQ(api.Connect(dev, 0), 0);
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> l(rec.mutex);
        return rec.video.size() >= 50;
    }));
    done = true;
    reader.join();
    EXPECT_TRUE(sawStream.load());
    EXPECT_GT(reads.load(), 0);
    api.Quit(dev);
}
