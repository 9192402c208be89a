// A host that ends the plug-in the two ways hosts do, against the simulated camera at
// 127.0.0.10 (the settings named by HALVEX_PLUGIN_CONFIG):
//   library_end_host quit-inside-unload <rounds>
//     each round loads the library, connects one device, quits it from inside its video
//     callback and unloads the library as soon as that Quit has returned;
//   library_end_host exit-connected
//     connects two devices (video, audio, metadata, alarms and switches polled by the tick,
//     an import running) and calls exit() with all of it still running.
// Prints "ok" and exits with 0 when it got that far; a crash or a sanitizer report shows
// in the exit status and the output.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "tools/testhost/plugin_host.h"

namespace {

using Clock = std::chrono::steady_clock;

bool WaitFor(const std::atomic<bool>& flag, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!flag.load()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct QuitProbe {
    const testhost::PluginApi* api = nullptr;
    HalvexDevice dev = nullptr;
    std::atomic<bool> fired{false};
    std::atomic<bool> quitReturned{false};
};

void HALVEX_STDCALL QuitFromVideo(void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t,
                                  void* a) {
    auto* p = static_cast<QuitProbe*>(a);
    if (p->fired.exchange(true)) return;
    p->api->Quit(p->dev);
    p->quitReturned = true;
}

int QuitInsideThenUnload(int rounds) {
    for (int round = 0; round < rounds; ++round) {
        auto plugin = std::make_unique<testhost::PluginLibrary>(testhost::PluginPath());
        if (!plugin->missing().empty()) {
            std::fprintf(stderr, "missing exports\n");
            return 2;
        }
        const testhost::PluginApi& api = plugin->api();
        unsigned char first = 0, models = 0;
        api.registerPlugin(&first, &models);
        QuitProbe p;
        p.api = &api;
        p.dev = api.createDevice_3(100 + round, "admin", "secret", 8443, "127.0.0.10");
        if (p.dev == nullptr) return 3;
        api.SetVideoClbk(&QuitFromVideo, &p, nullptr, p.dev);
        api.SetMotionEnabled(1, p.dev);
        api.SetIOEnabled(1, p.dev);
        const int32_t connected = api.Connect(p.dev, 0);
        if (connected != 0 && !p.fired.load()) {
            std::fprintf(stderr, "round %d: Connect returned %d\n", round, connected);
            return 4;
        }
        if (!WaitFor(p.quitReturned, 20000)) {
            std::fprintf(stderr, "round %d: the Quit from inside never returned\n", round);
            return 5;
        }
        plugin.reset();  // the last Quit has returned: unload at once
    }
    std::printf("ok\n");
    return 0;
}

std::atomic<long> g_frames{0};
void HALVEX_STDCALL CountVideo(void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t, void*) {
    ++g_frames;
}
void HALVEX_STDCALL CountAudio(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, AudioInfo*, void*) {}
void HALVEX_STDCALL CountMetadata(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, void*) {}
void HALVEX_STDCALL CountAlarm(void*, int32_t, int32_t, const char*, int32_t, int32_t, void*) {}
void HALVEX_STDCALL CountAux(void*, int32_t, int32_t, const char*, int32_t, void*) {}
void HALVEX_STDCALL CountImportVideo(void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t,
                                     int32_t, void*) {}

// Never unloaded or quit: the process ends with the library loaded and the devices alive,
// as a host's exit does (kept here, where a leak check finds them).
testhost::PluginLibrary* g_plugin = nullptr;
HalvexDevice g_devices[2] = {};

int ExitConnected() {
    auto* plugin = g_plugin = new testhost::PluginLibrary(testhost::PluginPath());
    if (!plugin->missing().empty()) return 2;
    const testhost::PluginApi& api = plugin->api();
    unsigned char first = 0, models = 0;
    api.registerPlugin(&first, &models);
    for (int i = 0; i < 2; ++i) {
        HalvexDevice dev = g_devices[i] = api.createDevice_3(200 + i, "admin", "secret", 8443, "127.0.0.10");
        if (dev == nullptr) return 3;
        api.SetVideoClbk(&CountVideo, nullptr, nullptr, dev);
        api.SetAudioClbk(&CountAudio, nullptr, nullptr, dev);
        api.SetMetaDataClbk(&CountMetadata, nullptr, nullptr, dev);
        api.SetAlarmClbk(&CountAlarm, nullptr, nullptr, nullptr, dev);
        api.SetAuxClbk(&CountAux, nullptr, nullptr, nullptr, dev);
        api.SetImportClbk(&CountImportVideo, nullptr, nullptr, nullptr, nullptr, nullptr, dev);
        api.SetMotionEnabled(1, dev);
        api.SetIOEnabled(1, dev);
        if (api.Connect(dev, 0) != 0) return 4;
        const uint64_t now = 116444736000000000ull +
                             static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                       std::chrono::system_clock::now().time_since_epoch())
                                                       .count()) *
                                 10;
        const uint64_t start = now - 3600ull * 10000000ull;
        api.StartImport(7, 0, start, start + 600ull * 10000000ull, 1 << 20, 0, dev);
    }
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (g_frames.load() < 10 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The tick comes round to its web-service calls meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    std::printf("ok\n");
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "quit-inside-unload") == 0) {
        return QuitInsideThenUnload(argc >= 3 ? std::atoi(argv[2]) : 1);
    }
    if (argc >= 2 && std::strcmp(argv[1], "exit-connected") == 0) return ExitConnected();
    std::fprintf(stderr, "usage: %s quit-inside-unload <rounds> | exit-connected\n", argv[0]);
    return 1;
}
