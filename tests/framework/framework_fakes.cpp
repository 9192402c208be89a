#include "framework_fakes.h"

namespace fwtest {
namespace {

Recorder* Check(void* ctxB, void* ctxA) {
    auto* r = static_cast<Recorder*>(ctxA);
    if (ctxB != &r->tagB) ++r->badContext;
    return r;
}

uint64_t Join(uint32_t low, uint32_t high) { return static_cast<uint64_t>(high) << 32 | low; }

void OnVideo(void* b, const void*, int32_t size, int32_t zero, uint32_t lo, uint32_t hi, FrameInfo* info,
             int32_t stream, void* a) {
    Recorder* r = Check(b, a);
    std::lock_guard<std::mutex> lock(r->mutex);
    r->frames.push_back(*info);
    r->frameTimes.push_back(Join(lo, hi));
    r->notices.push_back({"video", {size, zero, stream}, ""});
}
void OnAudio(void* b, const void*, int32_t size, uint32_t lo, uint32_t hi, int32_t zero, AudioInfo* info, void* a) {
    Recorder* r = Check(b, a);
    std::lock_guard<std::mutex> lock(r->mutex);
    r->audio.push_back(*info);
    r->notices.push_back({"audio", {size, static_cast<int64_t>(Join(lo, hi)), zero}, ""});
}
void OnMetaData(void* b, const void* data, int32_t size, uint32_t lo, uint32_t hi, int32_t zero, int32_t kind,
                void* a) {
    Recorder* r = Check(b, a);
    r->Add({"metadata", {size, static_cast<int64_t>(Join(lo, hi)), zero, kind},
            std::string(static_cast<const char*>(data))});
}
void OnDome(void* b, const void* data, void* a) {
    Check(b, a)->Add({"dome", {static_cast<int64_t>(reinterpret_cast<intptr_t>(data))}, ""});
}
void OnAlarm(void* b, int32_t id, int32_t present, const char* text, int32_t state, int32_t kind, void* a) {
    Check(b, a)->Add({"alarm", {id, present, state, kind}, text});
}
void OnAlarmState(void* b, int32_t state, int32_t id, int32_t kind, int32_t v1, int32_t v2, int32_t v3, void* a) {
    Check(b, a)->Add({"alarmState", {state, id, kind, v1, v2, v3}, ""});
}
void OnAux(void* b, int32_t id, int32_t present, const char* text, int32_t state, void* a) {
    Check(b, a)->Add({"aux", {id, present, state}, text});
}
void OnAuxState(void* b, int32_t state, int32_t id, void* a) { Check(b, a)->Add({"auxState", {state, id}, ""}); }
void OnConfig(void* b, const char* text, void* a) { Check(b, a)->Add({"config", {}, text}); }
void OnImportStatus(void* b, int32_t importId, int32_t status, const char* text, void* a) {
    Check(b, a)->Add({"importStatus", {importId, status}, text});
}

}  // namespace

void Recorder::AttachAll(CNetworkCamera& dev) {
    dev.SetVideoClbk(&OnVideo, this, &tagB);
    dev.SetAudioClbk(&OnAudio, this, &tagB);
    dev.SetMetaDataClbk(&OnMetaData, this, &tagB);
    dev.SetDomeDataClbk(&OnDome, this, &tagB);
    dev.SetAlarmClbk(&OnAlarm, &OnAlarmState, this, &tagB);
    dev.SetAuxClbk(&OnAux, &OnAuxState, this, &tagB);
    dev.SetConfigChangedClbk(&OnConfig, this, &tagB);
    dev.SetImportClbk(nullptr, nullptr, nullptr, &OnImportStatus, this, &tagB);
}

}  // namespace fwtest
