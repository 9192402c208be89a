// Interface of a per-stream media object that a driver may place in one of
// a device's four stream slots. The framework only calls these operations.
#pragma once

#include <cstdint>

#include "halvex_plugin.h"

// Adapter functions the framework registers on a stream object; the last
// argument is the device (except where noted at the adapter).
using StreamVideoFn = int32_t (*)(const void* data, int32_t size, int32_t a, int32_t b, int32_t c, int32_t d,
                                  FrameInfo* info, int32_t streamIndex, void* device);
using StreamAudioFn = int32_t (*)(const void* data, int32_t size, int32_t a, int32_t b, int32_t c,
                                  int32_t codecBit, int32_t value, uint8_t multiChannel,
                                  const void* codecData, int32_t codecDataLength, void* device);
using StreamAlarmFn = int32_t (*)(int32_t alarmId, uint8_t on, const char* text, int32_t state, int32_t kind,
                                  void* device);
using StreamAlarmStateFn = int32_t (*)(int32_t state, int32_t alarmId, int32_t value1, int32_t value2,
                                       int32_t value3, void* device);
using StreamAuxFn = int32_t (*)(int32_t auxId, uint8_t on, const char* text, int32_t state, void* device);
using StreamAuxStateFn = int32_t (*)(int32_t state, int32_t auxId, void* device);
using StreamDomeDataFn = int32_t (*)(const void* data, void* device);
using StreamConfigChangedFn = int32_t (*)(void* device, const char* text);
using StreamEventFn = int32_t (*)(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5, int32_t v6,
                                  void* device);
using StreamNoticeFn = int32_t (*)(intptr_t value);

class CNetworkStream {
public:
    virtual int Connect() = 0;
    virtual void SetToDisconnect() = 0;
    virtual int Disconnect() = 0;
    virtual int ForceKeyFrame() = 0;
    virtual void SetVideoClbk(StreamVideoFn fn, void* user) = 0;
    virtual void SetAudioClbk(StreamAudioFn fn, void* user) = 0;
    virtual void SetDomeDataClbk(StreamDomeDataFn fn, void* user) = 0;
    virtual void SetNoticeClbk(StreamNoticeFn fn, void* user) = 0;
    virtual void SetAlarmClbk(StreamAlarmFn fn, StreamAlarmStateFn fn2, void* user) = 0;
    virtual void SetAuxClbk(StreamAuxFn fn, StreamAuxStateFn fn2, void* user) = 0;
    virtual void SetConfigChangedClbk(StreamConfigChangedFn fn, void* user) = 0;
    virtual void SetStreamEventClbk(StreamEventFn fn, void* user) = 0;
    virtual int IsConnected() = 0;
    virtual int SendMsg(int value1, int value2) = 0;
    virtual ~CNetworkStream() = default;
};

