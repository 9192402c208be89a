#include "tools/testhost/plugin_host.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testhost {

PluginLibrary::PluginLibrary(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* err = dlerror();
        throw std::runtime_error(err != nullptr ? err : "dlopen failed");
    }
#define HALVEX_API_RESOLVE(name)                                                 \
    api_.name = reinterpret_cast<decltype(&::name)>(dlsym(handle_, #name));     \
    if (api_.name == nullptr) missing_.push_back(#name);
    HALVEX_EXPORT_LIST(HALVEX_API_RESOLVE)
#undef HALVEX_API_RESOLVE
}

PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

std::string PluginPath(const std::string& fallback) {
    const char* env = std::getenv("HALVEX_PLUGIN_LIB");
    return (env != nullptr && *env != '\0') ? env : fallback;
}

namespace {

Recorder* Check(void* ctxB, void* ctxA) {
    auto* r = static_cast<Recorder*>(ctxA);
    if (ctxB != &r->tagB) r->badContext++;
    return r;
}

uint64_t Join(uint32_t low, uint32_t high) { return (static_cast<uint64_t>(high) << 32) | low; }

void Push(Recorder* r, Notice n) {
    std::lock_guard<std::mutex> lock(r->mutex);
    r->notices.push_back(std::move(n));
}

void OnVideo(void* b, const void* data, int32_t size, int32_t, uint32_t lo, uint32_t hi, FrameInfo* info,
             int32_t stream, void* a) {
    Recorder* r = Check(b, a);
    VideoFrame f{size, Join(lo, hi), info != nullptr ? *info : FrameInfo{}, stream, {}};
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes != nullptr && size > 0) f.head.assign(bytes, bytes + (size < 16 ? size : 16));
    r->videoBytes += static_cast<uint64_t>(size > 0 ? size : 0);
    if (r->videoSink != nullptr) r->videoSink(r->videoSinkUser, data, size, info, stream);
    std::lock_guard<std::mutex> lock(r->mutex);
    r->video.push_back(std::move(f));
}

void OnAudio(void* b, const void*, int32_t size, uint32_t, uint32_t, int32_t, AudioInfo* info, void* a) {
    Recorder* r = Check(b, a);
    r->audioFrames++;
    std::lock_guard<std::mutex> lock(r->mutex);
    r->audio.push_back({size, info != nullptr ? *info : AudioInfo{}});
}

void OnMetadata(void* b, const void* data, int32_t size, uint32_t, uint32_t, int32_t, int32_t kind, void* a) {
    Recorder* r = Check(b, a);
    r->metadataPackets++;
    Push(r, {"metadata", {kind, size}, std::string(static_cast<const char*>(data), size > 0 ? size : 0)});
}

void OnDomeData(void* b, const void*, void* a) { Push(Check(b, a), {"dome", {}, ""}); }

void OnAlarm(void* b, int32_t id, int32_t present, const char* text, int32_t state, int32_t kind, void* a) {
    Push(Check(b, a), {"alarm", {id, present, state, kind}, text != nullptr ? text : ""});
}

void OnAlarmState(void* b, int32_t state, int32_t id, int32_t kind, int32_t v1, int32_t v2, int32_t v3, void* a) {
    Push(Check(b, a), {"alarmState", {state, id, kind, v1, v2, v3}, ""});
}

void OnAux(void* b, int32_t id, int32_t present, const char* text, int32_t state, void* a) {
    Push(Check(b, a), {"aux", {id, present, state}, text != nullptr ? text : ""});
}

void OnAuxState(void* b, int32_t state, int32_t id, void* a) { Push(Check(b, a), {"auxState", {state, id}, ""}); }

void OnConfig(void* b, const char* text, void* a) { Push(Check(b, a), {"config", {}, text != nullptr ? text : ""}); }

void OnFwUpload(void* b, int32_t status, void* a) { Push(Check(b, a), {"fw", {status}, ""}); }

void OnImportVideo(void* b, const void*, int32_t size, int32_t, uint32_t lo, uint32_t hi, FrameInfo*, int32_t stream,
                   int32_t, void* a) {
    Push(Check(b, a), {"importVideo", {size, static_cast<int64_t>(Join(lo, hi)), stream}, ""});
}

void OnImportAudio(void* b, const void*, int32_t size, uint32_t, uint32_t, int32_t, AudioInfo*, int32_t, void* a) {
    Push(Check(b, a), {"importAudio", {size}, ""});
}

void OnImportMetadata(void* b, const void*, int32_t size, uint32_t, uint32_t, int32_t, int32_t kind, int32_t,
                      void* a) {
    Push(Check(b, a), {"importMetadata", {size, kind}, ""});
}

void OnImportStatus(void* b, int32_t importId, int32_t status, const char* text, void* a) {
    Push(Check(b, a), {"importStatus", {importId, status}, text != nullptr ? text : ""});
}

}  // namespace

void Recorder::Attach(const PluginApi& api, HalvexDevice dev) {
    void* a = this;
    void* b = &tagB;
    api.SetVideoClbk(&OnVideo, a, b, dev);
    api.SetAudioClbk(&OnAudio, a, b, dev);
    api.SetMetaDataClbk(&OnMetadata, a, b, dev);
    api.SetDomeDataClbk(&OnDomeData, a, b, dev);
    api.SetAlarmClbk(&OnAlarm, &OnAlarmState, a, b, dev);
    api.SetAuxClbk(&OnAux, &OnAuxState, a, b, dev);
    api.SetConfigChangedClbk(&OnConfig, a, b, dev);
    api.SetFwUploadClbk(&OnFwUpload, a, b, dev);
    api.SetImportClbk(&OnImportVideo, &OnImportAudio, &OnImportMetadata, &OnImportStatus, a, b, dev);
}

std::vector<Notice> Recorder::NoticesOf(const std::string& kind) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Notice> out;
    for (const auto& n : notices) {
        if (n.kind == kind) out.push_back(n);
    }
    return out;
}

}  // namespace testhost
