#include "tools/testhost/live_mode.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    DeviceOptions device;
    int streams = 1;
    std::string out;
};

bool Parse(int argc, char** argv, Options* o) {
    for (int i = 0; i < argc; ++i) {
        const std::string k = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (k == "--streams") o->streams = std::atoi(v.c_str());
        else if (k == "--out") o->out = v;
        else if (!ParseDeviceOption(k, v, &o->device)) return false;
    }
    return o->device.model >= 0 && o->device.model <= 5 && o->streams >= 1 && o->streams <= 4;
}

}  // namespace

int RunLive(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: halvex_testhost live %s\n       [--streams 1-4] [--out FILE]\n",
                     kDeviceOptionsUsage);
        return 2;
    }
    try {
        // The host outlives the session: the session's end (Quit) stops every callback.
        LiveHost host;
        auto session = std::make_unique<DeviceSession>(o.device);
        const PluginApi& api = session->api();
        const HalvexDevice dev = session->device();
        if (!o.out.empty()) host.out = std::fopen(o.out.c_str(), "wb");
        api.SetErrorLogClbk(&OnLog, nullptr, dev);
        api.SetVideoClbk(&OnVideo, &host, nullptr, dev);
        api.SetAudioClbk(&OnAudio, &host, nullptr, dev);
        api.SetMetaDataClbk(&OnMetadata, &host, nullptr, dev);
        for (int i = 0; i < o.streams; ++i) api.SetAddInfo(i == 0 ? 0 : 2, static_cast<uint32_t>(i), dev);

        std::printf("device %s at %s (model %s)\n", o.device.user.c_str(), o.device.address.c_str(),
                    ModelName(api, o.device.model).c_str());
        char channels[4096] = {};
        int32_t length = 0;
        const int32_t listResult = api.GetConfigInfo(channels, sizeof channels, &length, dev);
        std::printf("  channel list (result %d): %s\n", listResult, channels);
        char t1[100] = {}, t2[100] = {}, t3[100] = {}, t4[100] = {}, t5[2048] = {};
        int result = 0;
        for (int i = 0; i < o.streams; ++i) {
            result = session->ConnectStream(static_cast<uint32_t>(i));
            std::printf("  Connect(stream %d) = %d\n", i, result);
        }
        api.GetDeviceInformation(t1, t2, t3, t4, t5, dev);
        std::printf("  device: %s / %s / version %s / serial %s\n", t1, t2, t3, t4);
        std::this_thread::sleep_for(std::chrono::duration<double>(o.device.seconds));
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
        session.reset();  // quits the device: no callback comes after this
        if (host.out != nullptr) std::fclose(host.out);
        return failures == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "live: %s\n", e.what());
        return 1;
    }
}

}  // namespace testhost
