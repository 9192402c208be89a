// Event latency and talk-back CPU against the device simulator (run it inside
// tools/devsim/netns-run). Event latency: from queueing an "alarm.state" event on
// the simulator to the host's AlarmStateClbk, through a "Camera" whose tick thread
// long-polls the event subscription. Talk-back: CPU time of the sending thread per
// second of G.711 audio (160-byte packets of 20 ms).
//
//   events_talk_bench [events] [talk seconds]
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/halvex_models.h"
#include "common/installation_settings.h"
#include "support/devsim_fixture.h"

using Clock = std::chrono::steady_clock;
using halvex_test::DevSim;

namespace {

struct Latch {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
    Clock::time_point last;
};

void HALVEX_STDCALL OnAlarmState(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, void* a) {
    auto* l = static_cast<Latch*>(a);
    std::lock_guard<std::mutex> lock(l->m);
    ++l->count;
    l->last = Clock::now();
    l->cv.notify_all();
}

int HeldPolls(DevSim& sim) { return std::atoi(DevSim::JsonField(sim.DeviceSnapshot("cam1"), "waiting_polls").c_str()); }

double ThreadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Report(const char* what, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s n=%3zu  median %7.1f ms  p90 %7.1f ms  worst %7.1f ms\n", what, ms.size(), ms[ms.size() / 2],
                ms[ms.size() * 9 / 10], ms.back());
}

// Queues alternating "on"/"off" (a repeat would not be reported) and waits for the callback.
bool OneEvent(DevSim& sim, Latch& latch, int i, std::vector<double>* out) {
    int before = 0;
    {
        std::lock_guard<std::mutex> lock(latch.m);
        before = latch.count;
    }
    const auto queued = Clock::now();
    if (!sim.QueueEvent("cam1", "alarm.state", "motion.1", i % 2 == 0 ? "on" : "off")) return false;
    std::unique_lock<std::mutex> lock(latch.m);
    if (!latch.cv.wait_for(lock, std::chrono::seconds(10), [&] { return latch.count > before; })) return false;
    out->push_back(std::chrono::duration<double, std::milli>(latch.last - queued).count());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int events = argc > 1 ? std::atoi(argv[1]) : 100;
    const double talkSeconds = argc > 2 ? std::atof(argv[2]) : 60;
    if (!DevSim::InNetworkNamespace()) {
        std::fprintf(stderr, "run me inside tools/devsim/netns-run\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    DevSim sim;
    const std::string scenario = DevSim::ReadFile(DevSim::DefaultScenarioPath());
    if (!sim.Start(scenario)) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        return 1;
    }
    const std::string conf = sim.workdir() + "/plugin.conf";
    std::ofstream(conf) << "application_id = " << DevSim::JsonField(scenario, "app_id") << "\n"
                        << "application_key = " << DevSim::JsonField(scenario, "identity_key") << "\n"
                        << "trust_store = " << sim.ca_file() << "\n";
    setenv("HALVEX_PLUGIN_CONFIG", conf.c_str(), 1);
    LoadInstallationSettings();

    Latch latch;
    auto cam = std::make_unique<CHalvexAnalytic>(1, "admin", "secret", 8443, "127.0.0.10");
    cam->SetMotionEnabled(1);
    cam->SetAlarmClbk(nullptr, &OnAlarmState, &latch, nullptr);
    {
        boost::lock_guard<boost::mutex> lock(cam->m_mutex);
        if (cam->Connect(0) != 0) {
            std::fprintf(stderr, "connect failed\n");
            return 1;
        }
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (HeldPolls(sim) < 1 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // Each event while a poll is held: the latency the long poll gives.
    std::vector<double> held;
    for (int i = 0; i < events; ++i) {
        while (HeldPolls(sim) < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!OneEvent(sim, latch, i, &held)) {
            std::fprintf(stderr, "event %d did not arrive\n", i);
            return 1;
        }
    }
    // Events at random moments, 0 to 1.5 s apart: one may come while the tick thread
    // pauses between two polls.
    std::vector<double> random;
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> gap(0, 1500);
    for (int i = 0; i < events / 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap(rng)));
        if (!OneEvent(sim, latch, events + i, &random)) {
            std::fprintf(stderr, "event %d did not arrive\n", i);
            return 1;
        }
    }
    Report("event latency, each while a poll is held", held);
    Report("event latency, at random moments (0-1.5 s)", random);

    // Talk-back: as fast as the connection takes it, then at real-time pace.
    const int on = 1;
    int32_t format[4] = {};
    if (cam->TalkTurnOnOff(0, &on, format) != 0) {
        std::fprintf(stderr, "talk-back did not turn on\n");
        return 1;
    }
    std::vector<uint8_t> packet(160, 0xff);
    const int packets = static_cast<int>(talkSeconds * 50);
    double cpu0 = ThreadCpuSeconds();
    auto t0 = Clock::now();
    for (int i = 0; i < packets; ++i) {
        if (cam->SendTalk(0, packet.data(), 160) != 0) {
            std::fprintf(stderr, "send %d failed\n", i);
            return 1;
        }
    }
    double cpu = ThreadCpuSeconds() - cpu0;
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("talk-back, unpaced: %.0f s of audio (%d packets) in %.2f s; CPU %.1f µs per second of audio "
                "(%.2f µs per packet)\n",
                talkSeconds, packets, wall, cpu * 1e6 / talkSeconds, cpu * 1e6 / packets);
    const int paced = 250;  // five seconds
    cpu0 = ThreadCpuSeconds();
    t0 = Clock::now();
    for (int i = 0; i < paced; ++i) {
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(20 * i));
        if (cam->SendTalk(0, packet.data(), 160) != 0) return 1;
    }
    cpu = ThreadCpuSeconds() - cpu0;
    std::printf("talk-back, real-time pace: 5 s of audio; CPU %.1f µs per second of audio (%.4f %% of a core)\n",
                cpu * 1e6 / 5, cpu / 5 * 100);
    cam->TalkTurnOnOff(0, nullptr, nullptr);
    {
        boost::lock_guard<boost::mutex> lock(cam->m_mutex);
        cam->DeviceDisconnect();
    }
    cam.reset();
    return 0;
}
