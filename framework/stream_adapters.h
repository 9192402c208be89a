// The functions the framework registers on stream objects: each turns a stream's
// report into the host callback (or the device operation) it stands for. The device
// is the user value given at registration.
#pragma once

#include <cstdint>

#include "framework/network_stream.h"

int32_t StreamVideoAdapter(const void* data, int32_t size, int32_t a, int32_t b, int32_t c, int32_t d,
                           FrameInfo* info, int32_t streamIndex, void* device);
int32_t StreamAudioAdapter(const void* data, int32_t size, int32_t a, int32_t b, int32_t c, int32_t codecBit,
                           int32_t value, uint8_t multiChannel, const void* codecData, int32_t codecDataLength,
                           void* device);
int32_t StreamAlarmAdapter(int32_t alarmId, uint8_t on, const char* text, int32_t state, int32_t kind,
                           void* device);
int32_t StreamAlarmStateAdapter(int32_t state, int32_t alarmId, int32_t value1, int32_t value2, int32_t value3,
                                void* device);
int32_t StreamAuxAdapter(int32_t auxId, uint8_t on, const char* text, int32_t state, void* device);
int32_t StreamAuxStateAdapter(int32_t state, int32_t auxId, void* device);
int32_t StreamDomeDataAdapter(const void* data, void* device);
int32_t StreamConfigChangedAdapter(void* device, const char* text);
int32_t StreamEventAdapter(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5, int32_t v6, void* device);
int32_t StreamNoticeAdapter(intptr_t value);

// The AudioInfo record the audio adapter hands to the host for one frame.
AudioInfo MakeAudioInfo(int32_t codecBit, int32_t value, uint8_t multiChannel, const void* codecData,
                        int32_t codecDataLength);
