#include "framework/stream_adapters.h"

#include <cstring>
#include <string>

#include "framework/network_camera.h"

namespace {

constexpr int32_t kHandled = 1;

CNetworkCamera* Device(void* device) { return static_cast<CNetworkCamera*>(device); }

int32_t ReadLe32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

int32_t StreamVideoAdapter(const void* data, int32_t size, int32_t a, int32_t b, int32_t c, int32_t /*d*/,
                           FrameInfo* info, int32_t streamIndex, void* device) {
    CNetworkCamera* dev = Device(device);
    if (dev == nullptr || streamIndex < 0 || streamIndex >= static_cast<int32_t>(CNetworkCamera::kStreamCount)) {
        return kHandled;
    }
    FrameInfo local{};
    if (info == nullptr) {  // a source without a record still gets a complete one to the host
        local.frameType = -1;
        info = &local;
    }
    const StreamSettings& settings = dev->m_streamSettings[streamIndex];
    if (info->codec == 0) info->codec = settings.codec;
    if (info->width == 0) info->width = settings.width;
    if (info->height == 0) info->height = settings.height;
    if (info->height == 1080 && info->width == 1920 && info->displayWidth == 0 && info->displayHeight == 0) {
        info->displayWidth = 1920;
        info->displayHeight = 1080;
    }
    if (info->frameType == -1) {
        info->frameType = dev->IsKeyFrame(static_cast<const unsigned char*>(data), size, info->codec) ? 1 : 0;
    }
    const auto cb = dev->m_videoClbk.Get();
    if (cb.fn != nullptr) {
        cb.fn(cb.ctxB, data, size, a, static_cast<uint32_t>(b), static_cast<uint32_t>(c), info, streamIndex, cb.ctxA);
    }
    return kHandled;
}

AudioInfo MakeAudioInfo(int32_t codecBit, int32_t value, uint8_t multiChannel, const void* codecData,
                        int32_t codecDataLength) {
    AudioInfo info{};
    info.codec = codecBit;
    info.multiChannel = multiChannel;
    info.value = value;
    info.parameter = 100;
    const auto* bytes = static_cast<const unsigned char*>(codecData);
    const int32_t n = bytes != nullptr ? codecDataLength : 0;
    switch (codecBit) {
        case HALVEX_AUDIO_AAC:
            if (n >= 1 && n <= 4) {
                std::memcpy(info.config, bytes, static_cast<size_t>(n));
                info.configLength = static_cast<uint16_t>(n);
            }
            break;
        case HALVEX_AUDIO_ADPCM:
            if (n == 4) info.adpcmParameter = static_cast<int32_t>(bytes[0] | bytes[1] << 8);
            break;
        case HALVEX_AUDIO_G726:
        case HALVEX_AUDIO_G726RBO:
            if (n == 4) info.bitsPerSample = static_cast<uint16_t>(ReadLe32(bytes) / 8000);
            break;
        case HALVEX_AUDIO_PCM:
            if (n == 8) {
                info.bitsPerSample = ReadLe32(bytes);
                info.parameter = ReadLe32(bytes + 4);
            }
            break;
        default: break;
    }
    return info;
}

int32_t StreamAudioAdapter(const void* data, int32_t size, int32_t a, int32_t b, int32_t c, int32_t codecBit,
                           int32_t value, uint8_t multiChannel, const void* codecData, int32_t codecDataLength,
                           void* device) {
    CNetworkCamera* dev = Device(device);
    if (dev == nullptr || codecBit == 0) return kHandled;
    AudioInfo info = MakeAudioInfo(codecBit, value, multiChannel, codecData, codecDataLength);
    const auto cb = dev->m_audioClbk.Get();
    if (cb.fn != nullptr) cb.fn(cb.ctxB, data, size, static_cast<uint32_t>(a), static_cast<uint32_t>(b), c, &info, cb.ctxA);
    return kHandled;
}

int32_t StreamAlarmAdapter(int32_t alarmId, uint8_t on, const char* text, int32_t state, int32_t kind,
                           void* device) {
    CNetworkCamera* dev = Device(device);
    if (dev == nullptr) return kHandled;
    if (on != 0) {
        const std::string owned = text != nullptr ? text : "";
        dev->AlarmOn(alarmId, owned, kind, state);
    } else {
        dev->AlarmOff(alarmId);
    }
    return kHandled;
}

int32_t StreamAlarmStateAdapter(int32_t state, int32_t alarmId, int32_t value1, int32_t value2, int32_t value3,
                                void* device) {
    CNetworkCamera* dev = Device(device);
    if (dev != nullptr) dev->SetAlarmState(alarmId, state, value1, value2, value3);
    return kHandled;
}

int32_t StreamAuxAdapter(int32_t auxId, uint8_t on, const char* text, int32_t state, void* device) {
    CNetworkCamera* dev = Device(device);
    if (dev == nullptr) return kHandled;
    if (on != 0) {
        const std::string owned = text != nullptr ? text : "";
        dev->AuxOn(auxId, owned, state);
    } else {
        dev->AuxOff(auxId);
    }
    return kHandled;
}

int32_t StreamAuxStateAdapter(int32_t state, int32_t auxId, void* device) {
    CNetworkCamera* dev = Device(device);
    if (dev != nullptr) dev->SetAuxState(auxId, state);
    return kHandled;
}

int32_t StreamDomeDataAdapter(const void* data, void* device) {
    CNetworkCamera* dev = Device(device);
    if (dev == nullptr) return kHandled;
    const auto cb = dev->m_domeDataClbk.Get();
    if (cb.fn != nullptr) cb.fn(cb.ctxB, data, cb.ctxA);
    return kHandled;
}

int32_t StreamConfigChangedAdapter(void* device, const char* text) {
    CNetworkCamera* dev = Device(device);
    if (dev == nullptr) return kHandled;
    const auto cb = dev->m_configChangedClbk.Get();
    if (cb.fn != nullptr) cb.fn(cb.ctxB, text, cb.ctxA);
    return kHandled;
}

int32_t StreamEventAdapter(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5, int32_t v6, void* device) {
    CNetworkCamera* dev = Device(device);
    if (dev == nullptr) return kHandled;
    return dev->OnStreamEvent(v1, v2, v3, v4, v5, v6);
}

int32_t StreamNoticeAdapter(intptr_t) { return kHandled; }

int CNetworkCamera::UpdateData() {
    for (const auto& stream : m_streams) {
        if (!stream) continue;
        stream->SetVideoClbk(&StreamVideoAdapter, this);
        stream->SetAudioClbk(&StreamAudioAdapter, this);
        stream->SetAlarmClbk(&StreamAlarmAdapter, &StreamAlarmStateAdapter, this);
        stream->SetNoticeClbk(&StreamNoticeAdapter, this);
        stream->SetAuxClbk(&StreamAuxAdapter, &StreamAuxStateAdapter, this);
        stream->SetDomeDataClbk(&StreamDomeDataAdapter, this);
        stream->SetStreamEventClbk(&StreamEventAdapter, this);
        stream->SetConfigChangedClbk(&StreamConfigChangedAdapter, this);
    }
    return rc(ResultCode::Success);
}
