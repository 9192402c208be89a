// The plug-in's exported functions: each forwards to one operation of the
// device object; a few read a field directly, five take the device mutex.
//
// Every function defined here with external linkage must be declared in
// halvex_plugin.h first (the header is checked against plugin/exports.list),
// and every listed name must be defined here: the table at the end refers to
// each one, so a missing definition fails the link.
#pragma GCC diagnostic error "-Wmissing-declarations"

#include <cstring>

#include "framework/network_camera.h"
#include "framework/plugin_threads.h"
#include "halvex_plugin.h"
#include "plugin/halvex_export_list.h"
#include "plugin/model_table.h"
#include "plugin/registration.h"

namespace {

// Undoes CreateModel, which makes the handle from a CNetworkCamera*, so the cast must name that
// same base class and not a derived model. It checks nothing: dev has to be a live, non-null
// handle from createDevice_N, even for an export that only returns a field.
inline CNetworkCamera* Device(HalvexDevice dev) { return static_cast<CNetworkCamera*>(dev); }

// An unload (dlclose) runs this before the library's own statics go: no thread of the
// plug-in runs its code once it is unmapped (registerPlugin does the same for the end of
// the process, where the statics go first).
__attribute__((destructor)) void EndOfLibrary() { halvex::framework::EndPluginThreads(); }

// One export call on a device: it holds the device for the call, so a Quit from inside a
// callback that the call delivers leaves the object alive until the call has returned.
class DeviceCall {
public:
    explicit DeviceCall(HalvexDevice dev) : device_(Device(dev)), hold_(device_->m_life) {}
    // One hold belongs to one call. D can still return a DeviceCall by value, because C++17 builds
    // the returned temporary in place without a copy.
    DeviceCall(const DeviceCall&) = delete;
    DeviceCall& operator=(const DeviceCall&) = delete;
    // Gives the plain pointer and takes no lock; locking is left to the method that is called.
    CNetworkCamera* operator->() const { return device_; }

private:
    // Has to stay declared before hold_: members are initialised in declaration order, and hold_
    // is built from device_->m_life.
    CNetworkCamera* device_;
    // Released when the temporary DeviceCall dies, which is after the method has returned and its
    // result has been copied into the export's return value.
    halvex::framework::DeviceLifetime::Hold hold_;
};

// The device for one call; it lives until the end of the export's full expression.
inline DeviceCall D(HalvexDevice dev) { return DeviceCall(dev); }

// Answers with the length without the terminator, whether or not it copies. With a null buffer a
// host can ask for the length first and then pass a buffer at least one byte larger: "Halvex"
// returns 6 and fills 7 bytes.
int32_t WriteName(char* buffer, const char* name) {
    const size_t len = std::strlen(name);
    if (buffer != nullptr) std::memcpy(buffer, name, len + 1);
    return static_cast<int32_t>(len);
}

// n is not checked here: the macro below passes the literals 0 to 5, which match the six entries
// of kModels. The entry's factory picks the class, so 1 and 2 both build a CHalvexQTV under
// different model names.
HalvexDevice CreateModel(size_t n, int32_t id, const char* user, const char* password, unsigned short port,
                         const char* address) {
    return kModels[n].create(id, user, password, port, address);
}

}  // namespace

extern "C" {

// ---- Module level ----
HALVEX_API int32_t getEngineVersion(void) { return 8; }

// A non-null first receives 20 and a non-null modelCount receives 6. The call also loads the texts
// that GetXmlDesc_N hands out, so a host that asks for a description earlier gets null and 0.
HALVEX_API void registerPlugin(unsigned char* first, unsigned char* modelCount) {
    RegisterPlugin(first, modelCount, halvex::platform::ModuleHandle());
}

HALVEX_API void SetProtInt(void) {}

HALVEX_API int32_t GetDeviceVendor(char* buffer, int32_t) { return WriteName(buffer, kVendorWord); }

// Pastes N into three function names and also uses it as the index, so one model's name,
// description and factory stay together: with N = 3, GetDeviceModel_3 writes "Camera" and returns
// 6, and createDevice_3 builds a CHalvexAnalytic. N must be a bare digit, since ## would paste a
// constant's name and not its value.
#define HALVEX_MODEL_EXPORTS(N)                                                                          \
    HALVEX_API int32_t GetDeviceModel_##N(char* buffer, int32_t) { return WriteName(buffer, kModels[N].name); } \
    HALVEX_API void GetXmlDesc_##N(const char** text, int32_t* size) { CapabilityDescription(N, text, size); }   \
    HALVEX_API HalvexDevice createDevice_##N(int32_t id, const char* user, const char* password,         \
                                             unsigned short port, const char* address) {                  \
        return CreateModel(N, id, user, password, port, address);                                         \
    }
// One line for each entry of kModels. A seventh model needs a line here as well as its table row,
// a larger kModelCount and its three names in the header and the export list.
HALVEX_MODEL_EXPORTS(0)
HALVEX_MODEL_EXPORTS(1)
HALVEX_MODEL_EXPORTS(2)
HALVEX_MODEL_EXPORTS(3)
HALVEX_MODEL_EXPORTS(4)
HALVEX_MODEL_EXPORTS(5)
#undef HALVEX_MODEL_EXPORTS

// ---- Identity and addressing ----
HALVEX_API int32_t GetId(HalvexDevice dev) { return D(dev)->m_id; }
HALVEX_API uint32_t GetIP(HalvexDevice dev) { return D(dev)->m_ip; }
// The pointer comes from the device without a copy, and the hold ends as the export returns. A
// host that needs the text beyond the life of the device has to copy it. GetUser and GetPwd work
// the same way.
HALVEX_API const char* GetIPAddr(HalvexDevice dev) { return D(dev)->m_ipText.CStr(); }
HALVEX_API unsigned short GetSigPort(HalvexDevice dev) { return D(dev)->m_sigPort; }
HALVEX_API const char* GetUser(HalvexDevice dev) { return D(dev)->m_user; }
HALVEX_API const char* GetPwd(HalvexDevice dev) { return D(dev)->m_password; }
HALVEX_API int32_t GetMountingType(HalvexDevice dev) { return D(dev)->m_mountingType; }
// The result is 0 even for a null index, and then the device is not touched at all.
HALVEX_API int32_t GetVideoChannelIdx(unsigned short* index, HalvexDevice dev) {
    if (index != nullptr) *index = D(dev)->m_videoChannelIdx;
    return 0;
}
HALVEX_API int32_t GetVideoChannelName(void) { return rc(ResultCode::NotImplemented); }
HALVEX_API int32_t GetDeviceInformation(char* t1, char* t2, char* t3, char* t4, char* t5, HalvexDevice dev) {
    return D(dev)->GetDeviceInformation(t1, t2, t3, t4, t5);
}

// ---- Stream settings and other settings ----
HALVEX_API int32_t SetUrl(const char* url, uint32_t idx, HalvexDevice dev) { return D(dev)->SetUrl(url, idx); }
HALVEX_API const char* GetUrl(uint32_t idx, HalvexDevice dev) { return D(dev)->UrlText(idx); }
// The fixed 1 is not meant as a ResultCode, although InvalidData has the same number, so a host
// cannot tell success or failure from it.
HALVEX_API int32_t SetProtocol(const char* protocol, uint32_t idx, HalvexDevice dev) {
    D(dev)->SetProtocol(protocol, idx);
    return 1;  // hosts have always seen 1 here, also on success
}
HALVEX_API const char* GetProtocol(uint32_t idx, HalvexDevice dev) { return D(dev)->ProtocolText(idx); }
HALVEX_API int32_t SetCodec(int32_t codec, uint32_t idx, HalvexDevice dev) { return D(dev)->SetCodec(codec, idx); }
// The array is read directly here, so the export itself must check the index. An index of
// kStreamCount or more gives 0 without touching the device; idx is unsigned, so a host's -1
// arrives as 4294967295 and takes that same path. GetWidth, GetHeight and GetAddInfo are guarded
// alike.
HALVEX_API int32_t GetCodec(uint32_t idx, HalvexDevice dev) {
    return idx < CNetworkCamera::kStreamCount ? D(dev)->m_streamSettings[idx].codec.load() : 0;
}
HALVEX_API int32_t SetResolution(const char* resolution, uint32_t idx, HalvexDevice dev) {
    return D(dev)->SetResolution(resolution, idx);
}
HALVEX_API unsigned short GetWidth(uint32_t idx, HalvexDevice dev) {
    return idx < CNetworkCamera::kStreamCount ? D(dev)->m_streamSettings[idx].width.load() : 0;
}
HALVEX_API unsigned short GetHeight(uint32_t idx, HalvexDevice dev) {
    return idx < CNetworkCamera::kStreamCount ? D(dev)->m_streamSettings[idx].height.load() : 0;
}
HALVEX_API int32_t SetAddInfo(int32_t info, uint32_t idx, HalvexDevice dev) { return D(dev)->SetAddInfo(info, idx); }
HALVEX_API int32_t GetAddInfo(uint32_t idx, HalvexDevice dev) {
    return idx < CNetworkCamera::kStreamCount ? D(dev)->m_streamSettings[idx].addInfo : 0;
}
HALVEX_API void SetVideoPort(unsigned short port, uint32_t idx, HalvexDevice dev) { D(dev)->SetVideoPort(port, idx); }
HALVEX_API unsigned short GetVideoPort(uint32_t idx, HalvexDevice dev) { return D(dev)->GetVideoPort(idx); }
HALVEX_API int32_t SetVideoChannel(unsigned short index, const char* name, HalvexDevice dev) {
    return D(dev)->SetVideoChannel(index, name);
}
HALVEX_API int32_t SetAudioChannel(const char* channel, HalvexDevice dev) { return D(dev)->SetAudioChannel(channel); }
HALVEX_API int32_t SetMountingType(int32_t type, HalvexDevice dev) { return D(dev)->SetMountingType(type); }
HALVEX_API void SetCapabilities(int32_t value1, int32_t flags, void* data, int32_t value4, HalvexDevice dev) {
    D(dev)->SetCapabilities(value1, flags, data, value4);
}
HALVEX_API void SetMotionEnabled(int32_t enabled, HalvexDevice dev) { D(dev)->SetMotionEnabled(enabled); }
HALVEX_API void SetIOEnabled(int32_t enabled, HalvexDevice dev) { D(dev)->SetIOEnabled(enabled); }
// Calls the Host method on the bare device, with no DeviceCall around it, so any hold or lock is
// for that method to take. Connect, Disconnect, DeviceConnect, DeviceDisconnect and Quit do the
// same; wrapping one of them in D would add a hold that lasts until after the method has returned.
HALVEX_API int32_t UpdateData(HalvexDevice dev) { return Device(dev)->HostUpdateData(); }

// ---- Callback registration ----
HALVEX_API void SetVideoClbk(VideoClbk fn, void* a, void* b, HalvexDevice dev) { D(dev)->SetVideoClbk(fn, a, b); }
HALVEX_API void SetAudioClbk(AudioClbk fn, void* a, void* b, HalvexDevice dev) { D(dev)->SetAudioClbk(fn, a, b); }
HALVEX_API void SetDisconnectClbk(DisconnectClbk fn, void* a, void* b, HalvexDevice dev) {
    D(dev)->SetDisconnectClbk(fn, a, b);
}
HALVEX_API void SetDomeDataClbk(DomeDataClbk fn, void* a, void* b, HalvexDevice dev) {
    D(dev)->SetDomeDataClbk(fn, a, b);
}
// Both functions share one a and b, so a host cannot give the state callback pointers of its own.
// SetAuxClbk has the same shape.
HALVEX_API void SetAlarmClbk(AlarmClbk fn, AlarmStateClbk fn2, void* a, void* b, HalvexDevice dev) {
    D(dev)->SetAlarmClbk(fn, fn2, a, b);
}
HALVEX_API void SetAuxClbk(AuxClbk fn, AuxStateClbk fn2, void* a, void* b, HalvexDevice dev) {
    D(dev)->SetAuxClbk(fn, fn2, a, b);
}
HALVEX_API void SetMetaDataClbk(MetaDataClbk fn, void* a, void* b, HalvexDevice dev) {
    D(dev)->SetMetaDataClbk(fn, a, b);
}
HALVEX_API void SetConfigChangedClbk(ConfigChangedClbk fn, void* a, void* b, HalvexDevice dev) {
    D(dev)->SetConfigChangedClbk(fn, a, b);
}
HALVEX_API void SetFwUploadClbk(FwUploadClbk fn, void* a, void* b, HalvexDevice dev) {
    D(dev)->SetFwUploadClbk(fn, a, b);
}
HALVEX_API void SetErrorLogClbk(ErrorLogClbk fn, void* ctx, HalvexDevice dev) { D(dev)->SetErrorLogClbk(fn, ctx); }
// All four import callbacks are handed over together with one pair of pointers, so a host that
// wants to change one passes the other three again.
HALVEX_API void SetImportClbk(ImportVideoClbk video, ImportAudioClbk audio, ImportMetaDataClbk metadata,
                              ImportStatusClbk status, void* a, void* b, HalvexDevice dev) {
    D(dev)->SetImportClbk(video, audio, metadata, status, a, b);
}

// ---- Connection ----
HALVEX_API int32_t Connect(HalvexDevice dev, uint32_t idx) { return Device(dev)->HostConnect(idx); }
HALVEX_API void SetToDisconnect(HalvexDevice dev, uint32_t idx) { D(dev)->SetToDisconnect(idx); }
HALVEX_API int32_t Disconnect(HalvexDevice dev, uint32_t idx) { return Device(dev)->HostDisconnect(idx); }
HALVEX_API int32_t ForceKeyFrame(HalvexDevice dev, uint32_t idx) { return D(dev)->ForceKeyFrame(idx); }
HALVEX_API int32_t IsConnected(HalvexDevice dev, uint32_t idx) { return D(dev)->IsConnected(idx); }
// Turns the method's answer into exactly 1 or 0, while IsConnected hands on the method's number as
// it is.
HALVEX_API int32_t IsCamConnected(HalvexDevice dev) { return D(dev)->IsCamConnected() ? 1 : 0; }
HALVEX_API int32_t DeviceConnect(HalvexDevice dev) { return Device(dev)->HostDeviceConnect(); }
HALVEX_API void DeviceSetToDisconnect(HalvexDevice dev) { D(dev)->DeviceSetToDisconnect(); }
HALVEX_API int32_t DeviceDisconnect(HalvexDevice dev) { return Device(dev)->HostDeviceDisconnect(); }
// Disconnects everything, ends a running import and deletes the device; see HostQuit for
// a Quit from inside a callback.
HALVEX_API void Quit(HalvexDevice dev) { Device(dev)->HostQuit(); }
HALVEX_API int32_t SendMsg(int32_t value1, int32_t value2, HalvexDevice dev) { return D(dev)->SendMsg(value1, value2); }

// ---- PTZ and lens ----
HALVEX_API int32_t Move(int32_t direction, uint32_t speed, HalvexDevice dev) { return D(dev)->Move(direction, speed); }
HALVEX_API int32_t Stop(HalvexDevice dev) { return D(dev)->Stop(); }
// The method takes two arguments that the host's call does not have; both are fixed at 0 here.
HALVEX_API int32_t StopPanTilt(HalvexDevice dev) { return D(dev)->StopPanTilt(0, 0); }
HALVEX_API int32_t Zoom(int32_t direction, int32_t speed, HalvexDevice dev) { return D(dev)->Zoom(direction, speed); }
HALVEX_API int32_t SetAutoIris(int32_t on, HalvexDevice dev) { return D(dev)->SetAutoIris(on); }
HALVEX_API int32_t IncIris(int32_t action, int32_t amount, HalvexDevice dev) { return D(dev)->IncIris(action, amount); }
HALVEX_API int32_t SetAutoFocus(int32_t on, HalvexDevice dev) { return D(dev)->SetAutoFocus(on); }
HALVEX_API int32_t IncFocus(int32_t action, int32_t amount, HalvexDevice dev) { return D(dev)->IncFocus(action, amount); }
HALVEX_API int32_t SavePreset(int32_t preset, HalvexDevice dev) { return D(dev)->SavePreset(preset); }
HALVEX_API int32_t GoToPreset(int32_t preset, HalvexDevice dev) { return D(dev)->GoToPreset(preset); }
HALVEX_API int32_t PtzTour(intptr_t v1, intptr_t v2, intptr_t v3, HalvexDevice dev) { return D(dev)->PtzTour(v1, v2, v3); }
HALVEX_API int32_t SetDomeAuxState(intptr_t v1, intptr_t v2, HalvexDevice dev) { return D(dev)->SetDomeAuxState(v1, v2); }
HALVEX_API int32_t SetWiperState(intptr_t v, HalvexDevice dev) { return D(dev)->SetWiperState(v); }
HALVEX_API int32_t SetWashDome(intptr_t v, HalvexDevice dev) { return D(dev)->SetWashDome(v); }
HALVEX_API int32_t SendOSDCommand(intptr_t v, HalvexDevice dev) { return D(dev)->SendOSDCommand(v); }
HALVEX_API int32_t SetThermalDome(intptr_t v, HalvexDevice dev) { return D(dev)->SetThermalDome(v); }
HALVEX_API int32_t ScrollThermalDome(HalvexDevice dev) { return D(dev)->ScrollThermalDome(); }

// ---- Switches, talk-back, configuration, firmware and import ----
HALVEX_API int32_t SetAuxValue(int32_t index, int32_t on, HalvexDevice dev) { return D(dev)->SetAuxValue(index, on); }
HALVEX_API int32_t TalkTurnOnOff(int32_t value, const void* enable, void* format, HalvexDevice dev) {
    return D(dev)->TalkTurnOnOff(value, enable, format);
}
HALVEX_API int32_t SendTalk(int32_t value, const void* data, int32_t length, HalvexDevice dev) {
    return D(dev)->SendTalk(value, data, length);
}
HALVEX_API int32_t GetConfigInfo(char* buffer, int32_t size, int32_t* length, HalvexDevice dev) {
    return D(dev)->GetConfigInfo(buffer, size, length);
}
HALVEX_API int32_t GetConfiguration(char* buffer, uint32_t capacity, int32_t* size, const char* expectedHash,
                                    char* hashOut, uint32_t hashCapacity, HalvexDevice dev) {
    return D(dev)->GetConfiguration(buffer, capacity, size, expectedHash, hashOut, hashCapacity);
}
HALVEX_API int32_t SendConfiguration(const void* data, int32_t length, HalvexDevice dev) {
    return D(dev)->SendConfiguration(data, length);
}
HALVEX_API int32_t FirmwareUpgrade(const void* piece, int32_t pieceLength, int32_t imageSize, int32_t lastPiece,
                                   int32_t continuation, HalvexDevice dev) {
    return D(dev)->FirmwareUpgrade(piece, pieceLength, imageSize, lastPiece, continuation);
}
HALVEX_API int32_t SET_DeviceBlob(intptr_t v1, intptr_t v2, HalvexDevice dev) { return D(dev)->SET_DeviceBlob(v1, v2); }
HALVEX_API int32_t SET_ChannelBlob(intptr_t v1, intptr_t v2, HalvexDevice dev) { return D(dev)->SET_ChannelBlob(v1, v2); }
HALVEX_API int32_t SET_EncoderBlob(intptr_t v1, intptr_t v2, intptr_t v3, HalvexDevice dev) {
    return D(dev)->SET_EncoderBlob(v1, v2, v3);
}
HALVEX_API int32_t SET_ProtocolBlob(intptr_t v1, intptr_t v2, intptr_t v3, HalvexDevice dev) {
    return D(dev)->SET_ProtocolBlob(v1, v2, v3);
}
HALVEX_API int32_t StartImport(int32_t importId, int32_t value2, uint64_t start, uint64_t end, int32_t bandwidth,
                               int32_t importArg, HalvexDevice dev) {
    return D(dev)->StartImport(importId, value2, start, end, bandwidth, importArg);
}
HALVEX_API int32_t SetImportBandwidth(int32_t importId, int32_t bandwidth, HalvexDevice dev) {
    return D(dev)->SetImportBandwidth(importId, bandwidth);
}
HALVEX_API int32_t AbortImport(int32_t importId, HalvexDevice dev) { return D(dev)->AbortImport(importId); }
HALVEX_API int32_t ImportCamRemoteRecording(int32_t value, int32_t on, HalvexDevice dev) {
    return D(dev)->ImportCamRemoteRecording(value, on);
}

}  // extern "C"

namespace {

// Makes one table entry per listed name, with the comma as part of the entry. The leading :: looks
// the name up in the global scope, so a name not declared there stops the compile. The cast brings
// functions of different types to one element type.
#define HALVEX_EXPORT_ADDRESS(name) reinterpret_cast<const void*>(&::name),
// Nothing reads this table, so without the used attribute the compiler could drop it, and with it
// the references that make a missing definition show up at link time. maybe_unused only silences
// the warning about an unread constant.
[[maybe_unused]] __attribute__((used)) const void* const kListedExports[] = {
    HALVEX_EXPORT_LIST(HALVEX_EXPORT_ADDRESS)};
#undef HALVEX_EXPORT_ADDRESS
// Ties the list to its count: if HALVEX_EXPORT_LIST expands to one entry more or fewer than
// HALVEX_EXPORT_COUNT, the compile stops here.
static_assert(sizeof(kListedExports) / sizeof(kListedExports[0]) == HALVEX_EXPORT_COUNT, "export table");

}  // namespace
