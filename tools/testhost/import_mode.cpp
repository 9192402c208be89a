#include "tools/testhost/import_mode.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/testhost/device_session.h"
#include "tools/testhost/result_texts.h"

namespace testhost {
namespace {

constexpr uint64_t kSecond = 10000000;  // file-time units
constexpr uint64_t kUnixEpoch = 116444736000000000ull;

struct Options {
    DeviceOptions device;
    double fromSecondsAgo = 600;
    double duration = 30;
    int bandwidth = 100000;  // kbit/s
    double timeout = 120;
    std::string out;
};

bool Parse(int argc, char** argv, Options* o) {
    for (int i = 0; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (ParseDeviceOption(k, v, &o->device)) continue;
        if (k == "--from") o->fromSecondsAgo = std::atof(v.c_str());
        else if (k == "--duration") o->duration = std::atof(v.c_str());
        else if (k == "--bandwidth") o->bandwidth = std::atoi(v.c_str());
        else if (k == "--timeout") o->timeout = std::atof(v.c_str());
        else if (k == "--out") o->out = v;
        else return false;
    }
    return argc % 2 == 0 && o->duration > 0 && o->fromSecondsAgo > 0;
}

uint64_t NowFileTime() {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return kUnixEpoch + static_cast<uint64_t>(us.count()) * 10;
}

std::string UtcText(uint64_t fileTime) {
    const time_t t = static_cast<time_t>((fileTime - kUnixEpoch) / kSecond);
    tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

struct ImportHost {
    std::mutex mutex;
    std::FILE* out = nullptr;
    uint64_t bytes = 0;
    int frames = 0;
    int keyFrames = 0;
    int width = 0, height = 0;
    uint64_t firstTime = 0, lastTime = 0;
    std::vector<std::pair<int, std::string>> statuses;
    size_t printed = 0;  // statuses already shown
    int liveFrames = 0;
};

// Imported frames arrive with the user values of the live video callback.
void HALVEX_STDCALL OnImportVideo(void*, const void* data, int32_t size, int32_t, uint32_t lo, uint32_t hi,
                                  FrameInfo* info, int32_t, int32_t, void* a) {
    auto* h = static_cast<ImportHost*>(a);
    if (size < 0) return;
    std::lock_guard<std::mutex> lock(h->mutex);
    const uint64_t t = (static_cast<uint64_t>(hi) << 32) | lo;
    if (h->frames == 0) h->firstTime = t;
    h->lastTime = t;
    ++h->frames;
    h->bytes += static_cast<uint64_t>(size);
    if (info != nullptr) {
        h->keyFrames += info->frameType == 1 ? 1 : 0;
        h->width = info->width;
        h->height = info->height;
    }
    if (h->out != nullptr && data != nullptr) std::fwrite(data, 1, static_cast<size_t>(size), h->out);
}

void HALVEX_STDCALL OnLiveVideo(void*, const void*, int32_t, int32_t, uint32_t, uint32_t, FrameInfo*, int32_t,
                                void* a) {
    auto* h = static_cast<ImportHost*>(a);
    std::lock_guard<std::mutex> lock(h->mutex);
    ++h->liveFrames;
}

void HALVEX_STDCALL OnStatus(void*, int32_t, int32_t status, const char* text, void* a) {
    auto* h = static_cast<ImportHost*>(a);
    std::lock_guard<std::mutex> lock(h->mutex);
    h->statuses.emplace_back(status, text != nullptr ? text : "");
}

// Status 11 says the import runs; every other status ends it.
bool Ended(const std::vector<std::pair<int, std::string>>& statuses) {
    for (const auto& s : statuses) {
        if (s.first != 11) return true;
    }
    return false;
}

}  // namespace

int RunImport(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: halvex_testhost import %s\n"
                     "       [--from SECONDS_AGO] [--duration SECONDS] [--bandwidth KBIT_PER_S] [--timeout S] "
                     "[--out FILE]\n",
                     kDeviceOptionsUsage);
        return 2;
    }
    try {
        // The host outlives the session: the session's end (Quit) ends a running import.
        ImportHost host;
        auto session = std::make_unique<DeviceSession>(o.device);
        const PluginApi& api = session->api();
        const HalvexDevice dev = session->device();
        if (!o.out.empty()) {
            host.out = std::fopen(o.out.c_str(), "wb");
            if (host.out == nullptr) {
                std::fprintf(stderr, "import: cannot write %s\n", o.out.c_str());
                return 1;
            }
        }
        api.SetVideoClbk(&OnLiveVideo, &host, nullptr, dev);
        api.SetImportClbk(&OnImportVideo, nullptr, nullptr, &OnStatus, &host, nullptr, dev);
        std::printf("device %s at %s (model %s)\n", o.device.user.c_str(), o.device.address.c_str(),
                    ModelName(api, o.device.model).c_str());
        const int connected = session->ConnectFirstStream();
        std::printf("  Connect(stream 0) = %d %s\n", connected, ResultText(connected));

        const uint64_t start = NowFileTime() - static_cast<uint64_t>(o.fromSecondsAgo * kSecond);
        const uint64_t end = start + static_cast<uint64_t>(o.duration * kSecond);
        const auto t0 = std::chrono::steady_clock::now();
        const int started = api.StartImport(1, 0, start, end, o.bandwidth, 0, dev);
        std::printf("  StartImport(%s to %s UTC, %d kbit/s) = %d %s\n", UtcText(start).c_str(), UtcText(end).c_str(),
                    o.bandwidth, started, ResultText(started));
        const bool tty = isatty(STDOUT_FILENO) != 0;
        bool ended = started != 0;
        int lastLineSecond = -1;
        auto progress = [&](bool final) {
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::lock_guard<std::mutex> lock(host.mutex);
            for (; host.printed < host.statuses.size(); ++host.printed) {
                const auto& s = host.statuses[host.printed];
                std::printf("%s  status %d: %s\n", tty ? "\r\033[K" : "", s.first, s.second.c_str());
            }
            const double mb = host.bytes / 1e6;
            const double rate = secs > 0 ? mb / secs : 0;
            const double fps = secs > 0 ? host.frames / secs : 0;
            // A pipe gets one line a second (and the last); a terminal one line kept up to date.
            if (!tty && !final && static_cast<int>(secs) == lastLineSecond) return;
            lastLineSecond = static_cast<int>(secs);
            std::printf("%s  import: %.2f MB, %d frames, %.2f MB/s, %.0f frames/s, %.1f s%s", tty ? "\r\033[K" : "",
                        mb, host.frames, rate, fps, secs, tty && !final ? "" : "\n");
            std::fflush(stdout);
        };
        while (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            {
                std::lock_guard<std::mutex> lock(host.mutex);
                ended = Ended(host.statuses);
            }
            progress(false);
            if (!ended && std::chrono::steady_clock::now() - t0 > std::chrono::duration<double>(o.timeout)) {
                std::printf("%s  timed out: aborting (AbortImport = %d)\n", tty ? "\r\033[K" : "",
                            api.AbortImport(1, dev));
                break;
            }
        }
        progress(true);
        int finalStatus = -1;
        {
            std::lock_guard<std::mutex> lock(host.mutex);
            for (const auto& s : host.statuses) {
                if (s.first != 11) finalStatus = s.first;
            }
            if (host.frames > 0) {
                std::printf("  imported %d frames (%d key frames), %dx%d, recorded %s to %s UTC (host clock)\n",
                            host.frames, host.keyFrames, host.width, host.height, UtcText(host.firstTime).c_str(),
                            UtcText(host.lastTime).c_str());
            }
        }
        session.reset();  // disconnects and quits: no frame arrives after this
        if (host.out != nullptr) {
            std::fclose(host.out);
            std::printf("  written: %s\n", o.out.c_str());
        }
        return finalStatus == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import: %s\n", e.what());
        return 1;
    }
}

}  // namespace testhost
