// The boundary's binary interface, typed out by hand and checked against the
// public header at compile time. The test host and the other boundary tests
// take their function types from halvex_plugin.h itself, so a declaration that
// drifts (an argument dropped, swapped, narrowed or made unsigned, a result
// changed) would still pass them; this table does not come from the header.
//
// How the interface's types map onto x86-64 Linux: the device handle, the
// user values and every pointer are pointer-sized; a value the interface
// gives only by count (the tour, dome, wiper, washer, on-screen menu, thermal
// and blob exports) is passed through as intptr_t so it can carry a pointer;
// every other argument keeps its 32-bit (or 16-bit, or 64-bit) width.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "halvex_plugin.h"
#include "plugin/halvex_export_list.h"

namespace abi_table {

using Int = int32_t;               // int
using Unsigned = uint32_t;         // unsigned int: stream indices, speeds, capacities
using UShort = unsigned short;     // ports, video channel index, width and height fields
using ULongLong = uint64_t;        // unsigned long long: the import's start and end time
using Value = intptr_t;            // a value given only by count, passed through unchanged
using Dev = void*;                 // the device handle a factory returns
using User = void*;                // a user value given with a callback registration
using Text = const char*;          // a zero-terminated text owned by the caller
using TimeHalf = uint32_t;         // one half of a 64-bit file time

// Host callbacks: user value B first, user value A last, the payload between.
using Video = void (*)(User, const void* data, Int size, Int zero, TimeHalf low, TimeHalf high, FrameInfo*,
                       Int streamIndex, User);
using Audio = void (*)(User, const void* data, Int size, TimeHalf low, TimeHalf high, Int zero, AudioInfo*, User);
using MetaData = void (*)(User, const void* data, Int size, TimeHalf low, TimeHalf high, Int zero, Int kind, User);
using DomeData = void (*)(User, const void* data, User);
using Alarm = void (*)(User, Int alarmId, Int present, Text, Int state, Int kind, User);
using AlarmState = void (*)(User, Int state, Int alarmId, Int kind, Int value1, Int value2, Int value3, User);
using Aux = void (*)(User, Int auxId, Int present, Text, Int state, User);
using AuxState = void (*)(User, Int state, Int auxId, User);
using ConfigChanged = void (*)(User, Text configuration, User);
using FwUpload = void (*)(User, Int status, User);
using ImportVideo = void (*)(User, const void* data, Int size, Int zero, TimeHalf low, TimeHalf high, FrameInfo*,
                             Int streamIndex, Int zero2, User);
using ImportAudio = void (*)(User, const void* data, Int size, TimeHalf low, TimeHalf high, Int zero, AudioInfo*,
                             Int zero2, User);
using ImportMetaData = void (*)(User, const void* data, Int size, TimeHalf low, TimeHalf high, Int zero, Int kind,
                                Int zero2, User);
using ImportStatus = void (*)(User, Int importId, Int status, Text, User);

static_assert(std::is_same_v<VideoClbk, Video>, "VideoClbk");
static_assert(std::is_same_v<AudioClbk, Audio>, "AudioClbk");
static_assert(std::is_same_v<MetaDataClbk, MetaData>, "MetaDataClbk");
static_assert(std::is_same_v<DomeDataClbk, DomeData>, "DomeDataClbk");
static_assert(std::is_same_v<AlarmClbk, Alarm>, "AlarmClbk");
static_assert(std::is_same_v<AlarmStateClbk, AlarmState>, "AlarmStateClbk");
static_assert(std::is_same_v<AuxClbk, Aux>, "AuxClbk");
static_assert(std::is_same_v<AuxStateClbk, AuxState>, "AuxStateClbk");
static_assert(std::is_same_v<ConfigChangedClbk, ConfigChanged>, "ConfigChangedClbk");
static_assert(std::is_same_v<FwUploadClbk, FwUpload>, "FwUploadClbk");
static_assert(std::is_same_v<ImportVideoClbk, ImportVideo>, "ImportVideoClbk");
static_assert(std::is_same_v<ImportAudioClbk, ImportAudio>, "ImportAudioClbk");
static_assert(std::is_same_v<ImportMetaDataClbk, ImportMetaData>, "ImportMetaDataClbk");
static_assert(std::is_same_v<ImportStatusClbk, ImportStatus>, "ImportStatusClbk");

// Stored but never called: their argument lists are not fixed, only that they are functions.
template <typename T>
constexpr bool kIsFunctionPointer = std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>;
static_assert(kIsFunctionPointer<DisconnectClbk>, "DisconnectClbk");
static_assert(kIsFunctionPointer<ErrorLogClbk>, "ErrorLogClbk");
using DisconnectFn = DisconnectClbk;
using ErrorLogFn = ErrorLogClbk;

// One row per export: its name and its function type. A row is a struct, so a
// name typed twice does not compile.
#define ROW(name, ...) \
    struct name {      \
        using type = __VA_ARGS__; \
    };

// Module level.
ROW(getEngineVersion, Int())
ROW(registerPlugin, void(unsigned char* first, unsigned char* modelCount))
ROW(SetProtInt, void())
ROW(GetDeviceVendor, Int(char* buffer, Int unused))
ROW(GetDeviceModel_0, Int(char* buffer, Int unused))
ROW(GetDeviceModel_1, Int(char* buffer, Int unused))
ROW(GetDeviceModel_2, Int(char* buffer, Int unused))
ROW(GetDeviceModel_3, Int(char* buffer, Int unused))
ROW(GetDeviceModel_4, Int(char* buffer, Int unused))
ROW(GetDeviceModel_5, Int(char* buffer, Int unused))
ROW(GetXmlDesc_0, void(const char** text, Int* size))
ROW(GetXmlDesc_1, void(const char** text, Int* size))
ROW(GetXmlDesc_2, void(const char** text, Int* size))
ROW(GetXmlDesc_3, void(const char** text, Int* size))
ROW(GetXmlDesc_4, void(const char** text, Int* size))
ROW(GetXmlDesc_5, void(const char** text, Int* size))
ROW(createDevice_0, Dev(Int id, Text user, Text password, UShort signallingPort, Text address))
ROW(createDevice_1, Dev(Int id, Text user, Text password, UShort signallingPort, Text address))
ROW(createDevice_2, Dev(Int id, Text user, Text password, UShort signallingPort, Text address))
ROW(createDevice_3, Dev(Int id, Text user, Text password, UShort signallingPort, Text address))
ROW(createDevice_4, Dev(Int id, Text user, Text password, UShort signallingPort, Text address))
ROW(createDevice_5, Dev(Int id, Text user, Text password, UShort signallingPort, Text address))

// Identity and addressing.
ROW(GetId, Int(Dev))
ROW(GetIP, Unsigned(Dev))
ROW(GetIPAddr, Text(Dev))
ROW(GetSigPort, UShort(Dev))
ROW(GetUser, Text(Dev))
ROW(GetPwd, Text(Dev))
ROW(GetMountingType, Int(Dev))
ROW(GetVideoChannelIdx, Int(UShort* index, Dev))
ROW(GetVideoChannelName, Int())
ROW(GetDeviceInformation, Int(char* text1, char* text2, char* text3, char* text4, char* text5, Dev))

// Stream settings and other settings.
ROW(SetUrl, Int(Text url, Unsigned idx, Dev))
ROW(GetUrl, Text(Unsigned idx, Dev))
ROW(SetProtocol, Int(Text protocol, Unsigned idx, Dev))
ROW(GetProtocol, Text(Unsigned idx, Dev))
ROW(SetCodec, Int(Int codec, Unsigned idx, Dev))
ROW(GetCodec, Int(Unsigned idx, Dev))
ROW(SetResolution, Int(Text resolution, Unsigned idx, Dev))
ROW(GetWidth, UShort(Unsigned idx, Dev))
ROW(GetHeight, UShort(Unsigned idx, Dev))
ROW(SetAddInfo, Int(Int info, Unsigned idx, Dev))
ROW(GetAddInfo, Int(Unsigned idx, Dev))
ROW(SetVideoPort, void(UShort port, Unsigned idx, Dev))
ROW(GetVideoPort, UShort(Unsigned idx, Dev))
ROW(SetVideoChannel, Int(UShort index, Text name, Dev))
ROW(SetAudioChannel, Int(Text channel, Dev))
ROW(SetMountingType, Int(Int type, Dev))
ROW(SetCapabilities, void(Int value1, Int flags, void* data, Int value4, Dev))
ROW(SetMotionEnabled, void(Int enabled, Dev))
ROW(SetIOEnabled, void(Int enabled, Dev))
ROW(UpdateData, Int(Dev))

// Callback registration.
ROW(SetVideoClbk, void(Video, User ctxA, User ctxB, Dev))
ROW(SetAudioClbk, void(Audio, User ctxA, User ctxB, Dev))
ROW(SetDisconnectClbk, void(DisconnectFn, User ctxA, User ctxB, Dev))
ROW(SetDomeDataClbk, void(DomeData, User ctxA, User ctxB, Dev))
ROW(SetAlarmClbk, void(Alarm, AlarmState, User ctxA, User ctxB, Dev))
ROW(SetAuxClbk, void(Aux, AuxState, User ctxA, User ctxB, Dev))
ROW(SetMetaDataClbk, void(MetaData, User ctxA, User ctxB, Dev))
ROW(SetConfigChangedClbk, void(ConfigChanged, User ctxA, User ctxB, Dev))
ROW(SetFwUploadClbk, void(FwUpload, User ctxA, User ctxB, Dev))
ROW(SetErrorLogClbk, void(ErrorLogFn, User ctx, Dev))
ROW(SetImportClbk, void(ImportVideo, ImportAudio, ImportMetaData, ImportStatus, User ctxA, User ctxB, Dev))

// Connection: the handle first for the five per-stream calls, alone for the device calls.
ROW(Connect, Int(Dev, Unsigned idx))
ROW(SetToDisconnect, void(Dev, Unsigned idx))
ROW(Disconnect, Int(Dev, Unsigned idx))
ROW(ForceKeyFrame, Int(Dev, Unsigned idx))
ROW(IsConnected, Int(Dev, Unsigned idx))
ROW(IsCamConnected, Int(Dev))
ROW(DeviceConnect, Int(Dev))
ROW(DeviceSetToDisconnect, void(Dev))
ROW(DeviceDisconnect, Int(Dev))
ROW(Quit, void(Dev))
ROW(SendMsg, Int(Int value1, Int value2, Dev))

// PTZ and lens.
ROW(Move, Int(Int direction, Unsigned speed, Dev))
ROW(Stop, Int(Dev))
ROW(StopPanTilt, Int(Dev))
ROW(Zoom, Int(Int direction, Int speed, Dev))
ROW(SetAutoIris, Int(Int on, Dev))
ROW(IncIris, Int(Int action, Int amount, Dev))
ROW(SetAutoFocus, Int(Int on, Dev))
ROW(IncFocus, Int(Int action, Int amount, Dev))
ROW(SavePreset, Int(Int preset, Dev))
ROW(GoToPreset, Int(Int preset, Dev))
ROW(PtzTour, Int(Value, Value, Value, Dev))
ROW(SetDomeAuxState, Int(Value, Value, Dev))
ROW(SetWiperState, Int(Value, Dev))
ROW(SetWashDome, Int(Value, Dev))
ROW(SendOSDCommand, Int(Value, Dev))
ROW(SetThermalDome, Int(Value, Dev))
ROW(ScrollThermalDome, Int(Dev))

// Switches, talk-back, configuration, firmware and import.
ROW(SetAuxValue, Int(Int index, Int on, Dev))
ROW(TalkTurnOnOff, Int(Int value, const void* enable, void* format, Dev))
ROW(SendTalk, Int(Int value, const void* data, Int length, Dev))
ROW(GetConfigInfo, Int(char* buffer, Int size, Int* length, Dev))
// The configuration export's six values and the firmware upgrade's five are the
// driver's: output buffer, its capacity, written size, expected hash, hash buffer, its capacity;
// piece, piece length, image size, last-piece flag, continuation flag.
ROW(GetConfiguration, Int(char* buffer, Unsigned capacity, Int* size, Text expectedHash, char* hashOut,
                          Unsigned hashCapacity, Dev))
ROW(SendConfiguration, Int(const void* data, Int length, Dev))
ROW(FirmwareUpgrade, Int(const void* piece, Int pieceLength, Int imageSize, Int lastPiece, Int continuation, Dev))
ROW(SET_DeviceBlob, Int(Value, Value, Dev))
ROW(SET_ChannelBlob, Int(Value, Value, Dev))
ROW(SET_EncoderBlob, Int(Value, Value, Value, Dev))
ROW(SET_ProtocolBlob, Int(Value, Value, Value, Dev))
ROW(StartImport, Int(Int importId, Int value2, ULongLong start, ULongLong end, Int bandwidth, Int importArg, Dev))
ROW(SetImportBandwidth, Int(Int importId, Int bandwidth, Dev))
ROW(AbortImport, Int(Int importId, Dev))
ROW(ImportCamRemoteRecording, Int(Int value, Int on, Dev))

#undef ROW

// Every export of the list has a row (a missing one does not compile), the
// table has no row beyond the list, and each declaration has the row's type.
#define HALVEX_COUNT_ROW(name) +1
constexpr int kRows = 0 HALVEX_EXPORT_LIST(HALVEX_COUNT_ROW);
#undef HALVEX_COUNT_ROW
static_assert(kRows == 106, "the boundary has 106 exports");
static_assert(kRows == HALVEX_EXPORT_COUNT, "one row per listed export");

#define HALVEX_CHECK_ROW(name) \
    static_assert(std::is_same_v<decltype(::name), abi_table::name::type>, #name ": declared type differs");
HALVEX_EXPORT_LIST(HALVEX_CHECK_ROW)
#undef HALVEX_CHECK_ROW

// The records passed with frames, field by field (offset, size).
#define FIELD(record, field, offset, size) \
    static_assert(offsetof(record, field) == (offset) && sizeof(record::field) == (size), #record "." #field);
FIELD(Region, kind, 0, 2)
FIELD(Region, x1, 2, 2)
FIELD(Region, y1, 4, 2)
FIELD(Region, x2, 6, 2)
FIELD(Region, y2, 8, 2)
FIELD(RegionList, count, 0, 2)
FIELD(RegionList, regions, 8, sizeof(void*))
FIELD(FrameInfo, frameType, 0, 4)
FIELD(FrameInfo, codec, 4, 4)
FIELD(FrameInfo, height, 12, 4)
FIELD(FrameInfo, width, 16, 4)
FIELD(FrameInfo, altHeight, 20, 2)
FIELD(FrameInfo, altWidth, 22, 2)
FIELD(FrameInfo, displayWidth, 24, 2)
FIELD(FrameInfo, displayHeight, 26, 2)
FIELD(FrameInfo, reserved1, 28, 16)
FIELD(FrameInfo, parameterBlocks, 48, sizeof(void*))
FIELD(FrameInfo, regions, 56, sizeof(void*))
FIELD(FrameInfo, reserved2, 64, 4)
FIELD(AudioInfo, codec, 0, 4)
FIELD(AudioInfo, multiChannel, 4, 1)
FIELD(AudioInfo, value, 8, 4)
FIELD(AudioInfo, config, 12, 4)
FIELD(AudioInfo, configLength, 18, 2)
FIELD(AudioInfo, adpcmParameter, 20, 4)
FIELD(AudioInfo, bitsPerSample, 24, 4)
FIELD(AudioInfo, parameter, 28, 4)
#undef FIELD
static_assert(sizeof(Region) == 10 && sizeof(RegionList) == 16, "region records");
static_assert(sizeof(FrameInfo) == 72 && sizeof(AudioInfo) == 32, "frame records");
static_assert(std::is_signed_v<decltype(FrameInfo::frameType)>, "frame type -1 means none");

}  // namespace abi_table

// The checks above run when this file compiles; the test marks them in the suite's report.
TEST(AbiTable, HeaderMatchesTheHandTypedSignatures) { EXPECT_EQ(abi_table::kRows, HALVEX_EXPORT_COUNT); }
