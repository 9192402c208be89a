#include "tools/testhost/live_mode.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testhost {
namespace {

struct StreamStats {
    std::mutex mutex;
    int frames = 0;
    int keyFrames = 0;
    uint64_t bytes = 0;
    uint64_t firstTime = 0;
    uint64_t lastTime = 0;
    int codec = 0;
    int width = 0;
    int height = 0;
    int displayWidth = 0;
    int displayHeight = 0;
};

struct LiveHost {
    StreamStats streams[4];
    std::FILE* out = nullptr;  // video of stream 0
    std::mutex outMutex;
    std::atomic<int> audio{0};
    std::atomic<int> metadata{0};
};

const char* CodecName(int codec) {
    switch (codec) {
        case 8: return "jpeg";
        case 6: return "h264";
        case 4: return "mpeg4";
        case 11: return "q7mpeg4";
        case 10: return "h263";
        case 12: return "mxpeg";
        default: return "unknown";
    }
}

void HALVEX_STDCALL OnVideo(void*, const void* data, int32_t size, int32_t, uint32_t lo, uint32_t hi,
                            FrameInfo* info, int32_t stream, void* a) {
    auto* host = static_cast<LiveHost*>(a);
    if (stream < 0 || stream > 3 || size < 0 || info == nullptr) return;
    StreamStats& s = host->streams[stream];
    const uint64_t t = (static_cast<uint64_t>(hi) << 32) | lo;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.frames == 0) s.firstTime = t;
        s.lastTime = t;
        ++s.frames;
        s.keyFrames += info->frameType == 1 ? 1 : 0;
        s.bytes += static_cast<uint64_t>(size);
        s.codec = info->codec;
        s.width = info->width;
        s.height = info->height;
        s.displayWidth = info->displayWidth;
        s.displayHeight = info->displayHeight;
    }
    if (stream == 0 && host->out != nullptr) {
        std::lock_guard<std::mutex> lock(host->outMutex);
        std::fwrite(data, 1, static_cast<size_t>(size), host->out);
    }
}

void HALVEX_STDCALL OnAudio(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, AudioInfo*, void* a) {
    ++static_cast<LiveHost*>(a)->audio;
}

void HALVEX_STDCALL OnMetadata(void*, const void*, int32_t, uint32_t, uint32_t, int32_t, int32_t, void* a) {
    ++static_cast<LiveHost*>(a)->metadata;
}

void HALVEX_STDCALL OnLog(void*, const char* text) { std::printf("  plug-in log: %s\n", text ? text : ""); }

struct Options {
    std::string lib;
    int model = 3;
    std::string address = "127.0.0.10";
    int port = 0;
    std::string user = "admin";
    std::string password;
    std::string url;
    int streams = 1;
    double seconds = 5;
    std::string out;
};

bool Parse(int argc, char** argv, Options* o) {
    for (int i = 0; i < argc; ++i) {
        const std::string k = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (k == "--lib") o->lib = v;
        else if (k == "--model") o->model = std::atoi(v.c_str());
        else if (k == "--address") o->address = v;
        else if (k == "--port") o->port = std::atoi(v.c_str());
        else if (k == "--user") o->user = v;
        else if (k == "--password") o->password = v;
        else if (k == "--url") o->url = v;
        else if (k == "--streams") o->streams = std::atoi(v.c_str());
        else if (k == "--seconds") o->seconds = std::atof(v.c_str());
        else if (k == "--out") o->out = v;
        else return false;
    }
    return o->model >= 0 && o->model <= 5 && o->streams >= 1 && o->streams <= 4;
}

}  // namespace

int RunLive(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: halvex_testhost live [--lib L] [--model 0-5] [--address A] [--port P] [--user U]\n"
                     "       [--password W] [--url CHANNEL] [--streams 1-4] [--seconds S] [--out FILE]\n");
        return 2;
    }
    try {
        PluginLibrary plugin(PluginPath(o.lib.empty() ? "libhalvex_plugin.so" : o.lib));
        const PluginApi& api = plugin.api();
        unsigned char first = 0, models = 0;
        api.registerPlugin(&first, &models);
        using Factory = HalvexDevice (*)(int32_t, const char*, const char*, unsigned short, const char*);
        const Factory factories[] = {api.createDevice_0, api.createDevice_1, api.createDevice_2,
                                     api.createDevice_3, api.createDevice_4, api.createDevice_5};
        using ModelFn = int32_t (*)(char*, int32_t);
        const ModelFn names[] = {api.GetDeviceModel_0, api.GetDeviceModel_1, api.GetDeviceModel_2,
                                 api.GetDeviceModel_3, api.GetDeviceModel_4, api.GetDeviceModel_5};
        char model[64] = {};
        names[o.model](model, sizeof model);
        HalvexDevice dev = factories[o.model](1, o.user.c_str(), o.password.c_str(),
                                              static_cast<unsigned short>(o.port), o.address.c_str());
        if (dev == nullptr) {
            std::fprintf(stderr, "the factory returned no device\n");
            return 1;
        }
        LiveHost host;
        if (!o.out.empty()) host.out = std::fopen(o.out.c_str(), "wb");
        api.SetErrorLogClbk(&OnLog, nullptr, dev);
        api.SetVideoClbk(&OnVideo, &host, nullptr, dev);
        api.SetAudioClbk(&OnAudio, &host, nullptr, dev);
        api.SetMetaDataClbk(&OnMetadata, &host, nullptr, dev);
        if (!o.url.empty()) api.SetUrl(o.url.c_str(), 0, dev);
        for (int i = 0; i < o.streams; ++i) api.SetAddInfo(i == 0 ? 0 : 2, static_cast<uint32_t>(i), dev);
        api.UpdateData(dev);

        std::printf("device %s at %s (model %s)\n", o.user.c_str(), o.address.c_str(), model);
        char channels[4096] = {};
        int32_t length = 0;
        const int32_t listResult = api.GetConfigInfo(channels, sizeof channels, &length, dev);
        std::printf("  channel list (result %d): %s\n", listResult, channels);
        char t1[100] = {}, t2[100] = {}, t3[100] = {}, t4[100] = {}, t5[2048] = {};
        int result = 0;
        for (int i = 0; i < o.streams; ++i) {
            for (int attempt = 0; attempt < 20; ++attempt) {
                result = api.Connect(dev, static_cast<uint32_t>(i));
                if (result != 13) break;  // another stream of this login is logging in: again
            }
            std::printf("  Connect(stream %d) = %d\n", i, result);
        }
        api.GetDeviceInformation(t1, t2, t3, t4, t5, dev);
        std::printf("  device: %s / %s / version %s / serial %s\n", t1, t2, t3, t4);
        std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
        int failures = 0;
        for (int i = 0; i < o.streams; ++i) {
            const int connected = api.IsConnected(dev, static_cast<uint32_t>(i));
            api.SetToDisconnect(dev, static_cast<uint32_t>(i));
            api.Disconnect(dev, static_cast<uint32_t>(i));
            StreamStats& s = host.streams[i];
            std::lock_guard<std::mutex> lock(s.mutex);
            const double span = s.frames > 1 ? (s.lastTime - s.firstTime) / 1e7 : 0.0;
            const double fps = span > 0 ? (s.frames - 1) / span : 0.0;
            std::printf("  stream %d: %s %dx%d (display %dx%d), %.1f fps, %d frames, %d key frames, %llu bytes%s\n", i,
                        CodecName(s.codec), s.width, s.height, s.displayWidth, s.displayHeight, fps, s.frames,
                        s.keyFrames, static_cast<unsigned long long>(s.bytes),
                        connected ? "" : " (not connected at the end)");
            if (s.frames == 0) ++failures;
        }
        std::printf("  audio frames: %d, metadata packets: %d\n", host.audio.load(), host.metadata.load());
        api.Quit(dev);
        if (host.out != nullptr) std::fclose(host.out);
        return failures == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "live: %s\n", e.what());
        return 1;
    }
}

}  // namespace testhost
