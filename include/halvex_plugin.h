/*
 * Halvex device plug-in: the interface a recording server (the host) uses.
 *
 * The host loads libhalvex_plugin.so, calls registerPlugin once, reads the
 * vendor word, model names and capability descriptions, creates one device
 * object per configured device with createDevice_N and drives it with the
 * per-device functions below until it calls Quit.
 *
 * Usable from C and C++. All calls use the platform's C calling convention;
 * the historical __cdecl / __stdcall markers are kept as empty macros.
 */
#ifndef HALVEX_PLUGIN_H
#define HALVEX_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

/* The plug-in's version; the build fills it in (the installed header holds the
 * number, as does the library, which names it in its registration line). */
#define HALVEX_PLUGIN_VERSION "@PROJECT_VERSION@"

#ifdef __cplusplus
extern "C" {
#endif

/* Calling-convention markers: empty on x86-64 Linux. */
#define HALVEX_CDECL
#define HALVEX_STDCALL

#if defined(HALVEX_BUILDING_PLUGIN) && defined(__GNUC__)
#define HALVEX_API __attribute__((visibility("default")))
#else
#define HALVEX_API
#endif

/* The device handle returned by createDevice_N; valid until Quit returns. */
typedef void* HalvexDevice;

/* Result of every per-device operation. */
enum HalvexResultCode {
    HALVEX_RESULT_SUCCESS = 0,                  /* "Succesfull" */
    HALVEX_RESULT_INVALID_DATA = 1,             /* "Invalid Data" */
    HALVEX_RESULT_NOT_IMPLEMENTED = 2,          /* "Not Implemented" */
    HALVEX_RESULT_NOT_CONNECTED = 3,            /* "Not Connectd" */
    HALVEX_RESULT_INTERNAL_ERROR = 4,           /* "Internal Error" */
    HALVEX_RESULT_CAMERA_ERROR = 5,             /* "Camera Error" */
    HALVEX_RESULT_INVALID_MESSAGE = 6,          /* "Invalid Message" */
    HALVEX_RESULT_COMMUNICATION_ERROR = 7,      /* "Communication Error" */
    HALVEX_RESULT_TOO_MANY_CLIENTS = 8,         /* "Too Many Clients" */
    HALVEX_RESULT_CONNECTION_REFUSED = 9,       /* "Connection Refused" */
    HALVEX_RESULT_ZRQ_COMMUNICATION_ERROR = 10, /* "Communication Error with  ZRQ" */
    HALVEX_RESULT_WRONG_CREDENTIALS = 11,       /* "Wrong Username or Password" */
    HALVEX_RESULT_WRONG_ZRQ_CREDENTIALS = 12,   /* "Wrong Username or Password for ZRQ auth" */
    HALVEX_RESULT_CONNECTING_OTHER_CHANNEL = 13,/* "Connecting other Channel" */
    HALVEX_RESULT_PROTOCOL_ERROR = 14,          /* "Protocol error" */
    HALVEX_RESULT_PTZ_WAITING_FOR_SECOND_MOVE = 15, /* "PTZ waiting for a second move" */
    HALVEX_RESULT_IMPORT_ALREADY_RUNNING = 16,
    HALVEX_RESULT_CONNECT_ACCEPTED = 20         /* a stream connected; counts as success */
};

/* Host video codec ids. */
enum HalvexVideoCodec {
    HALVEX_VIDEO_MPEG4 = 4,
    HALVEX_VIDEO_H264 = 6,
    HALVEX_VIDEO_JPEG = 8,
    HALVEX_VIDEO_H263 = 10,
    HALVEX_VIDEO_Q7MPEG4 = 11,
    HALVEX_VIDEO_MXPEG = 12
};

/* Host audio codec bits. */
enum HalvexAudioCodec {
    HALVEX_AUDIO_PCM = 1,
    HALVEX_AUDIO_ADPCM = 2,
    HALVEX_AUDIO_AAC = 8,
    HALVEX_AUDIO_G711 = 16,
    HALVEX_AUDIO_G711A = 32,
    HALVEX_AUDIO_G726 = 64,
    HALVEX_AUDIO_G726RBO = 128,
    HALVEX_AUDIO_UNKNOWN = 0xffff
};

/* One region of a frame: kind and two corners. 10 bytes, no padding. */
typedef struct Region {
    uint16_t kind;
    uint16_t x1;
    uint16_t y1;
    uint16_t x2;
    uint16_t y2;
} Region;

typedef struct RegionList {
    uint16_t count;
    uint16_t reserved;
    uint8_t padding[4];          /* explicit alignment of the pointer */
    const Region* regions;       /* count entries */
} RegionList;

/* Passed by pointer with every live and imported video frame; valid during the call only. */
typedef struct FrameInfo {
    int32_t frameType;           /* 1 key frame, 0 other, -1 unknown */
    int32_t codec;               /* HalvexVideoCodec */
    int32_t reserved0;
    int32_t height;
    int32_t width;
    uint16_t altHeight;          /* second copy of the display size */
    uint16_t altWidth;
    uint16_t displayWidth;
    uint16_t displayHeight;
    uint8_t reserved1[16];
    uint8_t padding0[4];         /* explicit alignment of the pointers */
    const void* parameterBlocks; /* codec parameter blocks since the previous frame, or NULL */
    const RegionList* regions;   /* NULL when the frame has none */
    int32_t reserved2;
    uint8_t padding1[4];
} FrameInfo;

/* Passed by pointer with every live and imported audio frame. 32 bytes. */
typedef struct AudioInfo {
    int32_t codec;               /* HalvexAudioCodec bit */
    uint8_t multiChannel;
    uint8_t reserved0[3];
    int32_t value;
    uint8_t config[4];           /* AAC codec configuration bytes */
    uint16_t reserved1;
    uint16_t configLength;
    int32_t adpcmParameter;
    int32_t bitsPerSample;
    int32_t parameter;           /* 100 unless the codec data says otherwise */
} AudioInfo;

#ifdef __cplusplus
static_assert(sizeof(Region) == 10, "Region layout");
static_assert(offsetof(RegionList, regions) == 8 && sizeof(RegionList) == 16, "RegionList layout");
static_assert(offsetof(FrameInfo, codec) == 4, "FrameInfo layout");
static_assert(offsetof(FrameInfo, height) == 12, "FrameInfo layout");
static_assert(offsetof(FrameInfo, width) == 16, "FrameInfo layout");
static_assert(offsetof(FrameInfo, altHeight) == 20, "FrameInfo layout");
static_assert(offsetof(FrameInfo, displayWidth) == 24, "FrameInfo layout");
static_assert(offsetof(FrameInfo, displayHeight) == 26, "FrameInfo layout");
static_assert(offsetof(FrameInfo, reserved1) == 28, "FrameInfo layout");
static_assert(offsetof(FrameInfo, parameterBlocks) == 48, "FrameInfo layout");
static_assert(offsetof(FrameInfo, regions) == 56, "FrameInfo layout");
static_assert(offsetof(FrameInfo, reserved2) == 64, "FrameInfo layout");
static_assert(sizeof(FrameInfo) == 72, "FrameInfo layout");
static_assert(offsetof(AudioInfo, multiChannel) == 4, "AudioInfo layout");
static_assert(offsetof(AudioInfo, value) == 8, "AudioInfo layout");
static_assert(offsetof(AudioInfo, config) == 12, "AudioInfo layout");
static_assert(offsetof(AudioInfo, configLength) == 18, "AudioInfo layout");
static_assert(offsetof(AudioInfo, adpcmParameter) == 20, "AudioInfo layout");
static_assert(offsetof(AudioInfo, bitsPerSample) == 24, "AudioInfo layout");
static_assert(offsetof(AudioInfo, parameter) == 28, "AudioInfo layout");
static_assert(sizeof(AudioInfo) == 32, "AudioInfo layout");
#endif

/*
 * Host callbacks. Every callback receives the registration's second user
 * value (B) first and its first user value (A) last. File times (100 ns
 * since 1601, UTC) travel as two 32-bit halves, low half first.
 *
 * Callbacks arrive on the plug-in's own threads (media readers, the tick,
 * imports, the firmware upload), several at once. From inside any callback
 * the host may call any function of this header, for the same device or
 * another one:
 * - A stop of the same device called from inside one of its callbacks
 *   (Disconnect, DeviceDisconnect, SetToDisconnect, AbortImport,
 *   TalkTurnOnOff off) only asks: the threads it stops end once the callback
 *   has returned. Called from any other thread, a stop returns when they
 *   have ended, and no further callback of what it stopped arrives.
 * - Quit called from inside a callback of the same device does not wait for
 *   the device's threads: from then on no new callback of the device starts,
 *   it returns once no other callback of the device runs on another thread
 *   (at most 2 s), and the device is deleted when that callback, every other
 *   call in progress and every thread of the device have returned. The
 *   handle must not be used after Quit in any case.
 * - Connect of a stream from inside one of its callbacks (after a
 *   Disconnect or without one), or from another thread while a callback of
 *   the stream runs, brings the stream back: its reader goes on with the new
 *   connection once that callback has returned (a Connect from another
 *   thread returns then).
 * - Quit called from any other thread returns once every thread of the
 *   device has ended and the device is deleted: no callback arrives after
 *   it, and the host may free its user data.
 * - The one exception: a Quit, Disconnect, DeviceDisconnect or AbortImport
 *   whose wait would never end, because a callback it waits for is itself
 *   waiting (directly or through other such calls) for the calling thread,
 *   as when callbacks of two devices quit each other, does not wait. Such a Quit
 *   returns as one from inside a callback of the device does: no new
 *   callback of the device starts, it waits for the device's other
 *   callbacks but the one that waits, which may run on until it returns, and
 *   the device is deleted after it; the host frees the user data of that
 *   device only once that callback has returned. Such a stop only asks.
 * - After the last Quit has returned (from inside a callback too) the host
 *   may unload the library: the unload waits, up to 2 s, for the plug-in's
 *   last thread. At exit() with devices still connected, the handler that
 *   registerPlugin registers stops and waits (up to 2 s) for every thread of
 *   the plug-in before its statics go; the devices are not deleted.
 */
typedef void (HALVEX_STDCALL *VideoClbk)(void* ctxB, const void* data, int32_t size, int32_t zero,
                                         uint32_t timeLow, uint32_t timeHigh, FrameInfo* info,
                                         int32_t streamIndex, void* ctxA);
typedef void (HALVEX_STDCALL *AudioClbk)(void* ctxB, const void* data, int32_t size,
                                         uint32_t timeLow, uint32_t timeHigh, int32_t zero,
                                         AudioInfo* info, void* ctxA);
typedef void (HALVEX_STDCALL *MetaDataClbk)(void* ctxB, const void* data, int32_t size,
                                            uint32_t timeLow, uint32_t timeHigh, int32_t zero,
                                            int32_t kind, void* ctxA);
typedef void (HALVEX_STDCALL *DomeDataClbk)(void* ctxB, const void* data, void* ctxA);
typedef void (HALVEX_STDCALL *AlarmClbk)(void* ctxB, int32_t alarmId, int32_t present,
                                         const char* text, int32_t state, int32_t kind, void* ctxA);
typedef void (HALVEX_STDCALL *AlarmStateClbk)(void* ctxB, int32_t state, int32_t alarmId, int32_t kind,
                                              int32_t value1, int32_t value2, int32_t value3, void* ctxA);
typedef void (HALVEX_STDCALL *AuxClbk)(void* ctxB, int32_t auxId, int32_t present, const char* text,
                                       int32_t state, void* ctxA);
typedef void (HALVEX_STDCALL *AuxStateClbk)(void* ctxB, int32_t state, int32_t auxId, void* ctxA);
typedef void (HALVEX_STDCALL *ConfigChangedClbk)(void* ctxB, const char* configuration, void* ctxA);
typedef void (HALVEX_STDCALL *FwUploadClbk)(void* ctxB, int32_t status, void* ctxA);
/* Stored, never invoked; argument lists not fixed. */
typedef void (HALVEX_STDCALL *DisconnectClbk)(void* ctxB, int32_t streamIndex, void* ctxA);
typedef void (HALVEX_STDCALL *ErrorLogClbk)(void* ctx, const char* text);
typedef void (HALVEX_STDCALL *ImportVideoClbk)(void* videoCtxB, const void* data, int32_t size, int32_t zero,
                                               uint32_t timeLow, uint32_t timeHigh, FrameInfo* info,
                                               int32_t streamIndex, int32_t zero2, void* videoCtxA);
typedef void (HALVEX_STDCALL *ImportAudioClbk)(void* audioCtxB, const void* data, int32_t size,
                                               uint32_t timeLow, uint32_t timeHigh, int32_t zero,
                                               AudioInfo* info, int32_t zero2, void* audioCtxA);
typedef void (HALVEX_STDCALL *ImportMetaDataClbk)(void* metaCtxB, const void* data, int32_t size,
                                                  uint32_t timeLow, uint32_t timeHigh, int32_t zero,
                                                  int32_t kind, int32_t zero2, void* metaCtxA);
typedef void (HALVEX_STDCALL *ImportStatusClbk)(void* importCtxB, int32_t importId, int32_t status,
                                                const char* text, void* importCtxA);

/* ---- Module level ---- */
HALVEX_API int32_t HALVEX_CDECL getEngineVersion(void);
HALVEX_API void HALVEX_CDECL registerPlugin(unsigned char* first, unsigned char* modelCount);
HALVEX_API void HALVEX_CDECL SetProtInt(void);
HALVEX_API int32_t HALVEX_CDECL GetDeviceVendor(char* buffer, int32_t unused);
HALVEX_API int32_t HALVEX_CDECL GetDeviceModel_0(char* buffer, int32_t unused);
HALVEX_API int32_t HALVEX_CDECL GetDeviceModel_1(char* buffer, int32_t unused);
HALVEX_API int32_t HALVEX_CDECL GetDeviceModel_2(char* buffer, int32_t unused);
HALVEX_API int32_t HALVEX_CDECL GetDeviceModel_3(char* buffer, int32_t unused);
HALVEX_API int32_t HALVEX_CDECL GetDeviceModel_4(char* buffer, int32_t unused);
HALVEX_API int32_t HALVEX_CDECL GetDeviceModel_5(char* buffer, int32_t unused);
HALVEX_API void HALVEX_CDECL GetXmlDesc_0(const char** text, int32_t* size);
HALVEX_API void HALVEX_CDECL GetXmlDesc_1(const char** text, int32_t* size);
HALVEX_API void HALVEX_CDECL GetXmlDesc_2(const char** text, int32_t* size);
HALVEX_API void HALVEX_CDECL GetXmlDesc_3(const char** text, int32_t* size);
HALVEX_API void HALVEX_CDECL GetXmlDesc_4(const char** text, int32_t* size);
HALVEX_API void HALVEX_CDECL GetXmlDesc_5(const char** text, int32_t* size);
HALVEX_API HalvexDevice HALVEX_CDECL createDevice_0(int32_t id, const char* user, const char* password,
                                                    unsigned short signallingPort, const char* address);
HALVEX_API HalvexDevice HALVEX_CDECL createDevice_1(int32_t id, const char* user, const char* password,
                                                    unsigned short signallingPort, const char* address);
HALVEX_API HalvexDevice HALVEX_CDECL createDevice_2(int32_t id, const char* user, const char* password,
                                                    unsigned short signallingPort, const char* address);
HALVEX_API HalvexDevice HALVEX_CDECL createDevice_3(int32_t id, const char* user, const char* password,
                                                    unsigned short signallingPort, const char* address);
HALVEX_API HalvexDevice HALVEX_CDECL createDevice_4(int32_t id, const char* user, const char* password,
                                                    unsigned short signallingPort, const char* address);
HALVEX_API HalvexDevice HALVEX_CDECL createDevice_5(int32_t id, const char* user, const char* password,
                                                    unsigned short signallingPort, const char* address);

/* ---- Identity and addressing ---- */
HALVEX_API int32_t HALVEX_CDECL GetId(HalvexDevice dev);
HALVEX_API uint32_t HALVEX_CDECL GetIP(HalvexDevice dev);
HALVEX_API const char* HALVEX_CDECL GetIPAddr(HalvexDevice dev);
HALVEX_API unsigned short HALVEX_CDECL GetSigPort(HalvexDevice dev);
HALVEX_API const char* HALVEX_CDECL GetUser(HalvexDevice dev);
HALVEX_API const char* HALVEX_CDECL GetPwd(HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL GetMountingType(HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL GetVideoChannelIdx(unsigned short* index, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL GetVideoChannelName(void);
/* text1..text4 hold 100 bytes each, text5 2048 bytes. */
HALVEX_API int32_t HALVEX_CDECL GetDeviceInformation(char* text1, char* text2, char* text3, char* text4,
                                                     char* text5, HalvexDevice dev);

/* ---- Stream settings and other settings ---- */
HALVEX_API int32_t HALVEX_CDECL SetUrl(const char* url, uint32_t idx, HalvexDevice dev);
HALVEX_API const char* HALVEX_CDECL GetUrl(uint32_t idx, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SetProtocol(const char* protocol, uint32_t idx, HalvexDevice dev);
HALVEX_API const char* HALVEX_CDECL GetProtocol(uint32_t idx, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SetCodec(int32_t codec, uint32_t idx, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL GetCodec(uint32_t idx, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SetResolution(const char* resolution, uint32_t idx, HalvexDevice dev);
HALVEX_API unsigned short HALVEX_CDECL GetWidth(uint32_t idx, HalvexDevice dev);
HALVEX_API unsigned short HALVEX_CDECL GetHeight(uint32_t idx, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SetAddInfo(int32_t info, uint32_t idx, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL GetAddInfo(uint32_t idx, HalvexDevice dev);
HALVEX_API void HALVEX_CDECL SetVideoPort(unsigned short port, uint32_t idx, HalvexDevice dev);
HALVEX_API unsigned short HALVEX_CDECL GetVideoPort(uint32_t idx, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SetVideoChannel(unsigned short index, const char* name, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SetAudioChannel(const char* channel, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SetMountingType(int32_t type, HalvexDevice dev);
HALVEX_API void HALVEX_CDECL SetCapabilities(int32_t value1, int32_t flags, void* data, int32_t value4,
                                             HalvexDevice dev);
HALVEX_API void HALVEX_CDECL SetMotionEnabled(int32_t enabled, HalvexDevice dev);
HALVEX_API void HALVEX_CDECL SetIOEnabled(int32_t enabled, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL UpdateData(HalvexDevice dev);

/* ---- Callback registration ---- */
HALVEX_API void HALVEX_CDECL SetVideoClbk(VideoClbk fn, void* ctxA, void* ctxB, HalvexDevice dev);
HALVEX_API void HALVEX_CDECL SetAudioClbk(AudioClbk fn, void* ctxA, void* ctxB, HalvexDevice dev);
HALVEX_API void HALVEX_CDECL SetDisconnectClbk(DisconnectClbk fn, void* ctxA, void* ctxB, HalvexDevice dev);
HALVEX_API void HALVEX_CDECL SetDomeDataClbk(DomeDataClbk fn, void* ctxA, void* ctxB, HalvexDevice dev);
HALVEX_API void HALVEX_CDECL SetAlarmClbk(AlarmClbk fn, AlarmStateClbk fn2, void* ctxA, void* ctxB,
                                          HalvexDevice dev);
HALVEX_API void HALVEX_CDECL SetAuxClbk(AuxClbk fn, AuxStateClbk fn2, void* ctxA, void* ctxB, HalvexDevice dev);
HALVEX_API void HALVEX_CDECL SetMetaDataClbk(MetaDataClbk fn, void* ctxA, void* ctxB, HalvexDevice dev);
HALVEX_API void HALVEX_CDECL SetConfigChangedClbk(ConfigChangedClbk fn, void* ctxA, void* ctxB,
                                                  HalvexDevice dev);
HALVEX_API void HALVEX_CDECL SetFwUploadClbk(FwUploadClbk fn, void* ctxA, void* ctxB, HalvexDevice dev);
HALVEX_API void HALVEX_CDECL SetErrorLogClbk(ErrorLogClbk fn, void* ctx, HalvexDevice dev);
HALVEX_API void HALVEX_CDECL SetImportClbk(ImportVideoClbk video, ImportAudioClbk audio,
                                           ImportMetaDataClbk metadata, ImportStatusClbk status,
                                           void* ctxA, void* ctxB, HalvexDevice dev);

/* ---- Connection ---- */
HALVEX_API int32_t HALVEX_CDECL Connect(HalvexDevice dev, uint32_t idx);
HALVEX_API void HALVEX_CDECL SetToDisconnect(HalvexDevice dev, uint32_t idx);
HALVEX_API int32_t HALVEX_CDECL Disconnect(HalvexDevice dev, uint32_t idx);
HALVEX_API int32_t HALVEX_CDECL ForceKeyFrame(HalvexDevice dev, uint32_t idx);
HALVEX_API int32_t HALVEX_CDECL IsConnected(HalvexDevice dev, uint32_t idx);
HALVEX_API int32_t HALVEX_CDECL IsCamConnected(HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL DeviceConnect(HalvexDevice dev);
/* DeviceSetToDisconnect (and so DeviceDisconnect) and Quit also end the
 * device's calls in progress on other threads: PTZ and lens calls,
 * SetAuxValue, GetConfigInfo, GetConfiguration, SendConfiguration,
 * TalkTurnOnOff, SendTalk and a firmware upgrade each end promptly with their
 * failure result (the upgrade with the final status 42; talk-back is then off). */
HALVEX_API void HALVEX_CDECL DeviceSetToDisconnect(HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL DeviceDisconnect(HalvexDevice dev);
HALVEX_API void HALVEX_CDECL Quit(HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SendMsg(int32_t value1, int32_t value2, HalvexDevice dev);

/* ---- PTZ and lens ---- */
HALVEX_API int32_t HALVEX_CDECL Move(int32_t direction, uint32_t speed, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL Stop(HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL StopPanTilt(HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL Zoom(int32_t direction, int32_t speed, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SetAutoIris(int32_t on, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL IncIris(int32_t action, int32_t amount, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SetAutoFocus(int32_t on, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL IncFocus(int32_t action, int32_t amount, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SavePreset(int32_t preset, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL GoToPreset(int32_t preset, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL PtzTour(intptr_t value1, intptr_t value2, intptr_t value3, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SetDomeAuxState(intptr_t value1, intptr_t value2, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SetWiperState(intptr_t value, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SetWashDome(intptr_t value, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SendOSDCommand(intptr_t value, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SetThermalDome(intptr_t value, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL ScrollThermalDome(HalvexDevice dev);

/* ---- Switches, talk-back, configuration, firmware and import ---- */
HALVEX_API int32_t HALVEX_CDECL SetAuxValue(int32_t index, int32_t on, HalvexDevice dev);
/* enable non-NULL turns talk-back on and fills format (four int32 values); NULL turns it off. */
HALVEX_API int32_t HALVEX_CDECL TalkTurnOnOff(int32_t value, const void* enable, void* format, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SendTalk(int32_t value, const void* data, int32_t length, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL GetConfigInfo(char* buffer, int32_t size, int32_t* length, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL GetConfiguration(char* buffer, uint32_t capacity, int32_t* size,
                                                 const char* expectedHash, char* hashOut, uint32_t hashCapacity,
                                                 HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SendConfiguration(const void* data, int32_t length, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL FirmwareUpgrade(const void* piece, int32_t pieceLength, int32_t imageSize,
                                                int32_t lastPiece, int32_t continuation, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SET_DeviceBlob(intptr_t value1, intptr_t value2, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SET_ChannelBlob(intptr_t value1, intptr_t value2, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SET_EncoderBlob(intptr_t value1, intptr_t value2, intptr_t value3, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SET_ProtocolBlob(intptr_t value1, intptr_t value2, intptr_t value3,
                                                 HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL StartImport(int32_t importId, int32_t value2, uint64_t start, uint64_t end,
                                            int32_t bandwidth, int32_t importArg, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL SetImportBandwidth(int32_t importId, int32_t bandwidth, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL AbortImport(int32_t importId, HalvexDevice dev);
HALVEX_API int32_t HALVEX_CDECL ImportCamRemoteRecording(int32_t value, int32_t on, HalvexDevice dev);

#ifdef __cplusplus
}
#endif

#endif /* HALVEX_PLUGIN_H */
