// The generic device object behind every device handle the host holds.
// Drivers derive from it and override the virtual operations their devices
// support; the exported functions reach these operations.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/thread/mutex.hpp>

#include "framework/callback_slot.h"
#include "framework/clock.h"
#include "framework/device_lifetime.h"
#include "framework/import_thread.h"
#include "framework/motion_thread.h"
#include "framework/network_stream.h"
#include "framework/ordered_notices.h"
#include "framework/published_text.h"
#include "halvex_plugin.h"
#include "common/result_codes.h"

namespace orvane_mtd {
class MetadataWriter;
}

// Size codes that SetResolution stores in width and height.
enum ResolutionCode : uint16_t {
    kResolutionUnknown = 0,
    kResolutionHalf = 1,
    kResolutionLow = 2,
    kResolutionHigh = 3,
};

struct StreamSettings {
    StreamSettings() = default;
    StreamSettings(const StreamSettings& other) { *this = other; }
    StreamSettings& operator=(const StreamSettings& other) {
        width = other.width.load();
        height = other.height.load();
        protocol = other.protocol;
        codec = other.codec.load();
        addInfo = other.addInfo;
        videoPort = other.videoPort;
        return *this;
    }

    // The live reader records the codec and size its stream reports while the host reads
    // them (GetCodec, GetWidth, GetHeight) or sets them.
    std::atomic<uint16_t> width{0};
    std::atomic<uint16_t> height{0};
    halvex::framework::PublishedText protocol;
    std::atomic<int> codec{0};
    int addInfo = 1;
    uint16_t videoPort = 0;
};

// One alarm of the alarm map.
struct AlarmEntry {
    std::string text;
    uint8_t state = 0;  // 1 active, 0 inactive
    int kind = 0;
    uint64_t time = 0;  // file time of the last AlarmOn
};

// One auxiliary (switch or input) entry.
struct AuxEntry {
    std::string text;
    uint8_t state = 0;
    uint64_t time = 0;  // file time of the last AuxOn
};

// An analytics event a device class offers in its metadata description (keyed by name).
struct MetadataEventDefinition {
    int eventNumber = 0;     // set when the description is written
    int lumivexEventId = 0;  // applied to the described event
};

using halvex::framework::Callback;
using halvex::framework::CallbackSlot;
using halvex::framework::PublishedText;

// The host's callback records with more than one function.
struct AlarmCallbacks {
    AlarmClbk alarm = nullptr;
    AlarmStateClbk state = nullptr;
    void* ctxA = nullptr;
    void* ctxB = nullptr;
};
struct AuxCallbacks {
    AuxClbk aux = nullptr;
    AuxStateClbk state = nullptr;
    void* ctxA = nullptr;
    void* ctxB = nullptr;
};
struct ImportCallbacks {
    ImportVideoClbk video = nullptr;
    ImportAudioClbk audio = nullptr;
    ImportMetaDataClbk metadata = nullptr;
    ImportStatusClbk status = nullptr;
    void* ctxA = nullptr;
    void* ctxB = nullptr;
};
struct ErrorLogCallback {
    ErrorLogClbk fn = nullptr;
    void* ctx = nullptr;
};

class CNetworkCamera {
public:
    static constexpr unsigned kStreamCount = 4;

    CNetworkCamera(int id, const char* user, const char* password, unsigned short signallingPort,
                   const char* address);
    CNetworkCamera(const CNetworkCamera&) = delete;
    CNetworkCamera& operator=(const CNetworkCamera&) = delete;

    // ---- virtual operations, in slot order ----
    virtual int PollIO();
    virtual int PollEvents();
    virtual bool IsKeyFrame(const unsigned char* data, int length, int codec);
    virtual int OnFirstStreamConnect();
    virtual bool GetCurrentConfig(std::string* text);
    virtual ~CNetworkCamera();
    virtual int GetDeviceInformation(char* text1, char* text2, char* text3, char* text4, char* text5);
    virtual void SetVideoClbk(VideoClbk fn, void* ctxA, void* ctxB);
    virtual void SetAudioClbk(AudioClbk fn, void* ctxA, void* ctxB);
    virtual void SetDisconnectClbk(DisconnectClbk fn, void* ctxA, void* ctxB);
    virtual void SetDomeDataClbk(DomeDataClbk fn, void* ctxA, void* ctxB);
    virtual void SetAlarmClbk(AlarmClbk fn, AlarmStateClbk fn2, void* ctxA, void* ctxB);
    virtual void SetAuxClbk(AuxClbk fn, AuxStateClbk fn2, void* ctxA, void* ctxB);
    virtual void SetMetaDataClbk(MetaDataClbk fn, void* ctxA, void* ctxB);
    virtual void SetConfigChangedClbk(ConfigChangedClbk fn, void* ctxA, void* ctxB);
    virtual void SetFwUploadClbk(FwUploadClbk fn, void* ctxA, void* ctxB);
    virtual int DeviceConnect();
    virtual void DeviceSetToDisconnect();
    virtual int DeviceDisconnect();
    virtual int Connect(unsigned idx);
    virtual void SetToDisconnect(unsigned idx);
    virtual int Disconnect(unsigned idx);
    virtual int ForceKeyFrame(unsigned idx);
    virtual int IsConnected(unsigned idx);
    virtual bool IsCamConnected();
    virtual void Quit();
    virtual int SetCodec(int codec, unsigned idx);
    virtual int SetResolution(const char* text, unsigned idx);
    virtual int SetProtocol(const char* text, unsigned idx);
    virtual int SetUrl(const char* text, unsigned idx);
    virtual int SetVideoChannel(unsigned short index, const char* name);
    virtual int SetAudioChannel(const char* text);
    virtual int SetAddInfo(int info, unsigned idx);
    virtual int SetMountingType(int type);
    virtual void SetErrorLogClbk(ErrorLogClbk fn, void* ctx);
    virtual int UpdateData();
    virtual int RefreshAlarmSources();
    virtual void SetMotionEnabled(int enabled);
    virtual int SendMsg(int value1, int value2);
    virtual int Stop();
    virtual int Move(int direction, unsigned speed);
    virtual int StopPanTilt(int pan, int tilt);
    virtual int Zoom(int direction, int speed);
    virtual int SetAutoIris(int on);
    virtual int IncIris(int action, int amount);
    virtual int SetAutoFocus(int on);
    virtual int IncFocus(int action, int amount);
    virtual int SavePreset(int preset);
    virtual int GoToPreset(int preset);
    virtual int SetDomeAuxState(intptr_t value1, intptr_t value2);
    virtual int SetWiperState(intptr_t value);
    virtual int SetWashDome(intptr_t value);
    virtual int SendOSDCommand(intptr_t value);
    virtual int SetThermalDome(intptr_t value);
    virtual int ScrollThermalDome();
    virtual unsigned short GetVideoPort(unsigned idx);
    virtual void SetVideoPort(unsigned short port, unsigned idx);
    virtual void SetCapabilities(int value1, int flags, void* data, int value4);
    virtual void SetIOEnabled(int enabled);
    virtual int SetAuxValue(int index, int on);
    virtual int GetConfigInfo(char* buffer, int size, int* length);
    virtual int RefreshSwitches();
    virtual int SendTalk(int value, const void* data, int length);
    virtual int TalkTurnOnOff(int value, const void* enable, void* format);
    virtual int PtzTour(intptr_t value1, intptr_t value2, intptr_t value3);
    virtual int OnStreamEvent(int v1, int v2, int v3, int v4, int v5, int v6);
    virtual int SET_DeviceBlob(intptr_t value1, intptr_t value2);
    virtual int SET_ChannelBlob(intptr_t value1, intptr_t value2);
    virtual int SET_EncoderBlob(intptr_t value1, intptr_t value2, intptr_t value3);
    virtual int SET_ProtocolBlob(intptr_t value1, intptr_t value2, intptr_t value3);
    virtual void DisconnectAll();
    virtual int GetConfiguration(char* buffer, unsigned capacity, int* size, const char* expectedHash,
                                 char* hashOut, unsigned hashCapacity);
    virtual int SendConfiguration(const void* data, int length);
    virtual int FirmwareUpgrade(const void* piece, int pieceLength, int imageSize, int lastPiece,
                                int continuation);
    virtual uint64_t GetDeviceTime();
    virtual int OpenImportStream(int importId, int streamIndex, uint64_t start, uint64_t end, uint64_t offset,
                                 int bandwidth, int importArg);
    virtual int ReadImportStream(int importId, int streamIndex, uint64_t start, uint64_t end, int bandwidth,
                                 int importArg, int* bytes);
    virtual void SetImportClbk(ImportVideoClbk video, ImportAudioClbk audio, ImportMetaDataClbk metadata,
                               ImportStatusClbk status, void* ctxA, void* ctxB);
    virtual int StartImport(int importId, int value2, uint64_t start, uint64_t end, int bandwidth,
                            int importArg);
    virtual int SetImportBandwidth(int importId, int bandwidth);
    virtual int AbortImport(int importId);
    virtual int ImportCamRemoteRecording(int value, int on);

    // ---- how the host's exports enter the device ----
    // Connect, Disconnect, DeviceConnect, DeviceDisconnect and UpdateData as the exports run
    // them: the operation under the device mutex, then, outside it, the joins of the threads
    // that the operation asked to stop. Called inside a callback of this device or on one of
    // its threads, a stop only asks: its threads end after the callback has returned.
    int HostConnect(unsigned idx);
    int HostDisconnect(unsigned idx);
    int HostDeviceConnect();
    int HostDeviceDisconnect();
    int HostUpdateData();
    // The host's Quit: asks every thread and call of the device to end, gives up the host's
    // handle and, unless called inside a callback of this device or on one of its threads,
    // waits for them and destroys the device before it returns. Called from inside (or
    // where that wait would close a cycle of waits: callbacks of devices that quit each
    // other), it returns at once; no callback starts from then on, and the last thread or
    // call of the device to end destroys it.
    void HostQuit();

    // Asks every thread and network call of the device to end and wakes them; waits for none.
    virtual void RequestStopAll();
    // Joins the device's threads that were asked to stop (host threads, no lock held).
    virtual void JoinStoppedThreads();
    // Clears every host callback record.
    void ClearCallbacks();

    // ---- non-virtual helpers ----
    // Resolves m_address into m_ip / m_ipText; true when the dotted text changed.
    bool ResolveAddress();

    // Alarm and auxiliary state (notify the host only on change).
    void AlarmOn(int id, const std::string& text, int kind, int state);
    void AlarmOff(int id);
    void SetAlarmState(int id, int state, int value1, int value2, int value3);
    void ExpireAlarms(uint64_t limit);
    void AuxOn(int id, const std::string& text, int state);
    void AuxOff(int id);
    void SetAuxState(int id, int state);
    // As SetAuxState, but only when the stored state (its low byte) differs: for a
    // state read again from the device rather than reported by it as a change.
    void SetAuxStateIfChanged(int id, int state);
    void ExpireAuxEvents(uint64_t limit);
    // An alarm or aux notice (AlarmClbk / AuxClbk with these values), posted under the map's
    // lock that the change was made under; true when the caller is to DeliverStateNotices
    // once it has released that lock. The host is never called under a map lock.
    bool PostAlarmNotice(int id, int present, const std::string& text, int state, int kind);
    bool PostAuxNotice(int id, int present, const std::string& text, int state);
    void DeliverStateNotices();

    // Ends an import that is still running (sets its abort flag and waits for its thread).
    void EndRunningImport();
    // Sets the stop of the import that runs now, if one does (not its abort): the import
    // ends as its next step fails. An import started later is not affected. The ticket of
    // the import stopped, or of the last one when none runs (for WakeImport: what is left of
    // it ends too).
    uint64_t HaltRunningImport();
    // Wakes what the import with this ticket waits in (a driver's connection and calls),
    // once its stop is set and without the import lock; nothing of another import. The
    // framework's imports wait in nothing but their pause.
    virtual void WakeImport(uint64_t ticket);
    // The calling thread runs inside a host callback of this device or on one of its threads
    // (an export call of it is nested in another hold of it).
    bool CalledInsideThisDevice() const;

    // One pass of the periodic work; called by the tick thread only.
    void Tick();

    // Writes the analytics metadata description and hands it to the host; under the device
    // mutex (m_mutexOwner is the calling thread) it is kept for DeliverPendingMetadata.
    void DeliverMetadata(int gridWidth, int gridHeight);
    // Hands the descriptions kept under the device mutex to the host (the mutex released).
    void DeliverPendingMetadata();

    // Field accessors used by the exports' direct readers.
    const char* UrlText(unsigned idx) const;
    const char* ProtocolText(unsigned idx) const;

    // ---- state ----
    // Who touches what:
    // - Host threads, through the exports: the settings, the callback records (each set and
    //   read as one record), Connect/Disconnect/DeviceConnect/DeviceDisconnect/UpdateData
    //   under m_mutex, SetToDisconnect and Quit without it.
    // - The tick thread (m_motionThread): Tick and what it calls, the 5-second cycle's
    //   fields (m_lastFiveSecondRound, m_configPollCounter, m_lastConfig); it never takes
    //   m_mutex itself (a host callback on it may, through an export).
    // - Stream threads (a driver's media readers): frame delivery through the callback
    //   records, the stream's codec and size in m_streamSettings, and the alarm and aux
    //   maps (under m_alarmMutex / m_auxMutex, shared with the tick thread).
    // - The import threads (m_importThread): their own requests, m_importRunning (cleared
    //   under m_importMutex before the final status), the import callbacks.
    // - Texts the host reads through a pointer (m_ipText, m_urls, the protocols) are
    //   PublishedText: rewritten by Connect or a setter while any thread reads them.
    // Lock order: m_mutex -> a driver's proxy lock -> the login table's lock. The callback
    // records' locks are leaves, and no host callback runs under them. The alarm, aux and
    // metadata locks are held only for their maps and the writer, never across a host
    // callback: a callback may call any export, which may wait for another thread of this
    // device or of another one.
    // The one rule for threads: no thread is joined by a thread that holds m_mutex or any
    // lock a host callback runs under (but a body past its last callback, which ends at
    // once), and a thread of the device never joins another one of it (a stop there only
    // asks; a host thread joins later). A join or Quit's wait that would close a cycle of
    // such waits across devices (BlockingWait) is not made. That is why the exports enter
    // through HostConnect ... HostQuit, and the device is destroyed by its last holder
    // (m_life), never under a thread that still runs in it.
    // Who holds the object: declared first, so it outlives every thread member.
    halvex::framework::DeviceLifetime m_life{this, &CNetworkCamera::DestroyAfterQuit, &CNetworkCamera::StopForEnd};
    std::shared_ptr<orvane_mtd::MetadataWriter> m_metadataWriter;
    boost::mutex m_mutex;
    // The host thread in an operation under m_mutex through the exports (HostConnect ...).
    std::atomic<std::thread::id> m_mutexOwner{};
    int m_id = 0;
    std::atomic<uint32_t> m_ip{0};  // rewritten by Connect (ResolveAddress) while readers and imports read it
    PublishedText m_ipText;
    std::string m_address;
    char m_user[257] = {};
    char m_password[257] = {};
    std::array<PublishedText, kStreamCount> m_urls;
    unsigned short m_sigPort = 0;
    unsigned short m_videoChannelIdx = 0;
    int m_mountingType = 1;
    unsigned short m_audioChannel = 65535;
    std::array<StreamSettings, kStreamCount> m_streamSettings;
    std::atomic<uint32_t> m_connectedStreams{0};
    // PTZ speeds and lens values: host threads set them while another host thread may
    // send a move built from them.
    std::atomic<int> m_ptzMoveLatch{0};
    std::atomic<int> m_pan{0};
    std::atomic<int> m_tilt{0};
    std::atomic<int> m_zoom{0};
    std::atomic<int> m_autoIris{1};
    std::atomic<int> m_iris{0};
    std::atomic<int> m_autoFocus{1};
    std::atomic<int> m_focus{0};
    int m_ptzMaxSpeed[4] = {100, 100, 100, 100};
    bool m_motionThreadEnabled = true;
    CNCMotionThread m_motionThread{this};  // the tick thread; owned for the device's whole life
    boost::mutex m_alarmMutex;
    std::map<uint32_t, AlarmEntry> m_alarms;
    bool m_alarmExpiry = true;
    int m_capabilityFlags = 0;
    void* m_capabilityData = nullptr;
    int m_metadataGridWidth = 100;
    int m_metadataGridHeight = 100;
    bool m_motionBoxesEnabled = false;
    std::map<std::string, MetadataEventDefinition> m_peopleCountingEvents;
    std::map<std::string, MetadataEventDefinition> m_queueEvents;
    std::map<std::string, MetadataEventDefinition> m_dwellTimeEvents;
    boost::mutex m_auxMutex;
    std::map<uint32_t, AuxEntry> m_auxEntries;
    // The alarm and aux notices in the order of their changes, sent with no map lock held.
    halvex::framework::OrderedNotices m_stateNotices;
    bool m_auxExpiry = true;
    std::atomic<int> m_motionEnabled{0};
    std::atomic<int> m_ioEnabled{0};
    int m_configPollRounds = 0;
    int m_configPollCounter = 0;
    std::string m_lastConfig;
    boost::mutex m_lastConfigMutex;  // m_lastConfig: the tick thread writes it, GetConfiguration reads it

    // Host callbacks: each record (function and user values) is set by a host thread and
    // read as one copy by the thread that delivers through it.
    CallbackSlot<Callback<VideoClbk>> m_videoClbk{&m_life};
    CallbackSlot<Callback<AudioClbk>> m_audioClbk{&m_life};
    CallbackSlot<Callback<DisconnectClbk>> m_disconnectClbk{&m_life};
    CallbackSlot<Callback<DomeDataClbk>> m_domeDataClbk{&m_life};
    CallbackSlot<AlarmCallbacks> m_alarmClbk{&m_life};
    CallbackSlot<AuxCallbacks> m_auxClbk{&m_life};
    boost::mutex m_metadataMutex;  // m_metadataWriter and the description it writes; never held over a callback
    std::vector<std::pair<std::string, uint64_t>> m_pendingDescriptions;  // text and time; under m_metadataMutex
    CallbackSlot<Callback<MetaDataClbk>> m_metaDataClbk{&m_life};
    CallbackSlot<Callback<ConfigChangedClbk>> m_configChangedClbk{&m_life};
    CallbackSlot<Callback<FwUploadClbk>> m_fwUploadClbk{&m_life};
    CallbackSlot<ErrorLogCallback> m_errorLogClbk{&m_life};
    std::atomic<uint64_t> m_lastFiveSecondRound{0};
    std::array<std::shared_ptr<CNetworkStream>, kStreamCount> m_streams;
    std::array<std::string, 4> m_deviceInfo;
    std::string m_deviceInfoExtra;
    // Import frames go out with the live callbacks' user values; the status with these.
    CallbackSlot<ImportCallbacks> m_importClbk{&m_life};
    bool m_importSupported = false;
    std::atomic<bool> m_importRunning{false};  // an import has not yet sent its final status
    int m_remoteRecording = -1;
    CNCImportThread m_importThread{this};  // the import threads; owned for the device's whole life
    // Serialises StartImport, SetImportBandwidth, AbortImport, HaltRunningImport and the end
    // of an import (its running flag); never held across a host callback.
    boost::mutex m_importMutex;

    // Time source of the tick, the import and the state maps; tests install a fake before
    // starting any thread. Not owned.
    halvex::framework::FrameworkClock* m_clock = &halvex::framework::SystemClock();

protected:
    // Clears callbacks and restores the setting defaults (used by the constructor).
    void ResetSettings();

    // Starts the tick thread unless it runs (joining one that ended first). One that is
    // still ending goes on ticking.
    void StartMotionThread();
    // Asks the tick thread to stop; JoinStoppedThreads joins it.
    void RequestMotionThreadStop();
    // Asks the tick thread to stop and waits for it (nothing when none runs); on the tick
    // thread itself it only asks. Never with the device mutex held.
    void StopMotionThread();

    // True when the tick thread object is gone or asked to stop (Tick's stop check).
    bool TickStopRequested() const;

private:
    void SendDescription(const std::string& text, uint64_t time);
    // Stores an aux entry's state and tells the host: always, or only on a change.
    void StoreAuxState(int id, int state, bool onlyOnChange);
    // The last holder's end of a device after Quit (DeviceLifetime).
    static void DestroyAfterQuit(void* device);
    // The end of the library with the device still alive: RequestStopAll.
    static void StopForEnd(void* device);
};
