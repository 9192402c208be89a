// A small host: loads the plug-in with dlopen, resolves every export by
// name and records what the plug-in delivers through its callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "halvex_plugin.h"
#include "plugin/halvex_export_list.h"

namespace testhost {

struct PluginApi {
#define HALVEX_API_FIELD(name) decltype(&::name) name = nullptr;
    HALVEX_EXPORT_LIST(HALVEX_API_FIELD)
#undef HALVEX_API_FIELD
};

class PluginLibrary {
public:
    // Loads the library (RTLD_NOW | RTLD_LOCAL); throws std::runtime_error with dlerror() text on failure.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const PluginApi& api() const { return api_; }
    // Names of exports that could not be resolved (empty when all resolved).
    const std::vector<std::string>& missing() const { return missing_; }

private:
    void* handle_ = nullptr;
    PluginApi api_;
    std::vector<std::string> missing_;
};

// The path of the plug-in library: HALVEX_PLUGIN_LIB, else the given fallback.
std::string PluginPath(const std::string& fallback = "libhalvex_plugin.so");

// Everything the plug-in delivered to one device's callbacks.
struct VideoFrame {
    int32_t size;
    uint64_t time;
    FrameInfo info;
    int32_t streamIndex;
    std::vector<uint8_t> head;  // first bytes of the frame
};

struct AudioFrame {
    int32_t size;
    AudioInfo info;  // as the host received it
};

struct Notice {
    std::string kind;  // "alarm", "alarmState", "aux", "auxState", "config", "fw", "importStatus", ...
    std::vector<int64_t> values;
    std::string text;
};

class Recorder {
public:
    // Registers every callback on the device with (ctxA = this, ctxB = &tagB) so the
    // argument order can be checked.
    void Attach(const PluginApi& api, HalvexDevice dev);

    std::mutex mutex;
    std::vector<VideoFrame> video;
    std::vector<Notice> notices;
    std::atomic<uint64_t> videoBytes{0};
    std::atomic<int> audioFrames{0};
    std::vector<AudioFrame> audio;  // under `mutex`
    std::atomic<int> metadataPackets{0};
    std::atomic<int> badContext{0};  // a callback saw its user values swapped or wrong
    int tagB = 0;

    // Optional sink for video payloads (e.g. the demo writes the stream to a file).
    void (*videoSink)(void* user, const void* data, int32_t size, const FrameInfo* info, int32_t stream) = nullptr;
    void* videoSinkUser = nullptr;

    std::vector<Notice> NoticesOf(const std::string& kind);
};

}  // namespace testhost
