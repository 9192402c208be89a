// Import throughput against the device simulator on loopback, bandwidth unlimited:
// frames/s and MB/s of a whole import through the import thread, and how much of
// each read step the device clock read takes (one web-service call per frame).
//
//   tools/devsim/netns-run --new build/tools/bench/driver/import_throughput_bench [frames] [frame bytes]
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "common/installation_settings.h"
#include "driver/halvex_models.h"
#include "support/devsim_fixture.h"

using Clock = std::chrono::steady_clock;
using halvex_test::DevSim;

namespace {

constexpr uint64_t kSecond = 10000000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The analytic camera with its import operations timed.
class TimedCamera : public CHalvexAnalytic {
public:
    using CHalvexAnalytic::CHalvexAnalytic;
    ~TimedCamera() override { EndRunningImport(); }
    uint64_t GetDeviceTime() override {
        const auto t0 = Clock::now();
        const uint64_t t = CHalvexAnalytic::GetDeviceTime();
        // Only the reads inside the steps: the import's first read, before the export is
        // opened, is no part of a step.
        if (inStep) {
            clockTime += Clock::now() - t0;
            ++clockReads;
        }
        return t;
    }
    int ReadImportStream(int id, int idx, uint64_t s, uint64_t e, int bw, int arg, int* bytes) override {
        const auto t0 = Clock::now();
        inStep = true;
        const int r = CHalvexAnalytic::ReadImportStream(id, idx, s, e, bw, arg, bytes);
        inStep = false;
        stepTime += Clock::now() - t0;
        ++steps;
        return r;
    }
    // Written and read on the import thread only, read here after it ended.
    Clock::duration clockTime{};
    Clock::duration stepTime{};
    int clockReads = 0;
    int steps = 0;
    bool inStep = false;
};

struct Host {
    std::mutex m;
    int frames = 0;
    uint64_t bytes = 0;
    int finalStatus = -1;
    std::string finalText;
    static void HALVEX_STDCALL OnVideo(void*, const void*, int32_t size, int32_t, uint32_t, uint32_t, FrameInfo*,
                                       int32_t, int32_t, void* a) {
        auto* h = static_cast<Host*>(a);
        std::lock_guard<std::mutex> l(h->m);
        ++h->frames;
        h->bytes += static_cast<uint64_t>(size);
    }
    static void HALVEX_STDCALL OnStatus(void*, int32_t, int32_t status, const char* text, void* a) {
        auto* h = static_cast<Host*>(a);
        std::lock_guard<std::mutex> l(h->m);
        if (status != 11) {
            h->finalStatus = status;
            h->finalText = text != nullptr ? text : "";
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 500;
    const int frameBytes = argc > 2 ? std::atoi(argv[2]) : 16384;
    if (!DevSim::InNetworkNamespace()) {
        std::fprintf(stderr, "run me inside tools/devsim/netns-run --new\n");
        return 2;
    }
    setenv("HALVEX_SOURCE_DIR", HALVEX_SOURCE_DIR_TEXT, 0);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    DevSim sim;
    const std::string scenarioPath = DevSim::DefaultScenarioPath();
    if (!sim.StartFile(scenarioPath)) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        return 1;
    }
    const std::string scenario = DevSim::ReadFile(scenarioPath);
    const std::string conf = sim.workdir() + "/plugin.conf";
    std::ofstream(conf) << "application_id = " << DevSim::JsonField(scenario, "app_id") << "\n"
                        << "application_key = " << DevSim::JsonField(scenario, "identity_key") << "\n"
                        << "trust_store = " << sim.ca_file() << "\n";
    setenv("HALVEX_PLUGIN_CONFIG", conf.c_str(), 1);
    LoadInstallationSettings();
    // Synthetic frames of the given size, one key frame a second, as fast as the socket takes them.
    sim.SetState("cam1", "{\"media\": {\"ffmpeg\": \"off\", \"export_speed\": 0, \"export_max_frames\": " +
                             std::to_string(frames) + ", \"frame_bytes\": " + std::to_string(frameBytes) +
                             ", \"key_frame_bytes\": " + std::to_string(frameBytes * 4) + "}}");

    std::printf("import of %d frames of %d bytes (key frames %d bytes), bandwidth unlimited\n", frames, frameBytes,
                frameBytes * 4);
    for (int run = 0; run < 3; ++run) {
        TimedCamera cam(1, "admin", "secret", 8443, "127.0.0.10");
        Host host;
        cam.SetVideoClbk(nullptr, &host, nullptr);
        cam.SetImportClbk(&Host::OnVideo, nullptr, nullptr, &Host::OnStatus, &host, nullptr);
        cam.m_streamSettings[0].addInfo = 3;  // the live stream of the smallest class
        int connected = 13;
        for (int i = 0; i < 20 && connected == 13; ++i) {
            boost::lock_guard<boost::mutex> lock(cam.m_mutex);
            connected = cam.Connect(0);
        }
        if (connected != 0) {
            std::fprintf(stderr, "Connect = %d\n", connected);
            return 1;
        }
        const uint64_t now = cam.m_clock->FileTimeNow();
        const uint64_t start = now - 3600 * kSecond;
        const auto t0 = Clock::now();
        if (cam.StartImport(1, 0, start, start + 3000 * kSecond, INT_MAX, 0) != 0) return 1;
        while (cam.m_importRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

        // The clock read alone, the same call the steps make, for comparison.
        const auto c0 = Clock::now();
        constexpr int kClockReads = 100;
        for (int i = 0; i < kClockReads; ++i) cam.CHalvexAnalytic::GetDeviceTime();
        const double clockMs = Ms(Clock::now() - c0) / kClockReads;

        const double stepMs = Ms(cam.stepTime) / cam.steps;
        const double clockInSteps = Ms(cam.clockTime) / cam.clockReads;
        // A recording of 25 frames a second imports at this multiple of its own duration.
        constexpr double kRecordingFps = 25.0;
        std::printf(
            "run %d: %s; %d frames, %.1f MB in %.2f s: %.0f frames/s (%.1f x real time at %.0f fps), %.2f MB/s; per "
            "step %.2f ms, of it the clock read %.2f ms (%.0f %%); a clock read alone %.2f ms; without it a step would "
            "take %.3f ms\n",
            run + 1, host.finalText.c_str(), host.frames, host.bytes / 1e6, seconds, host.frames / seconds,
            host.frames / seconds / kRecordingFps, kRecordingFps, host.bytes / 1e6 / seconds, stepMs, clockInSteps,
            100.0 * Ms(cam.clockTime) / Ms(cam.stepTime), clockMs, (Ms(cam.stepTime) - Ms(cam.clockTime)) / cam.steps);
        cam.SetToDisconnect(0);
        boost::lock_guard<boost::mutex> lock(cam.m_mutex);
        cam.Disconnect(0);
    }
    sim.Stop();
    return 0;
}
