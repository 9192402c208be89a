// The model classes of the driver.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

#include "driver/alarm_index.h"
#include "driver/device_proxy.h"
#include "driver/firmware_upgrade.h"
#include "driver/halvex_base.h"
#include "driver/talk_connection.h"
#include "framework/worker_thread.h"

// "Q7".
class CHalvexCamera : public CHalvexBase {
public:
    using CHalvexBase::CHalvexBase;
    int ForceKeyFrame(unsigned idx) override;
    // This model numbers its presets from 1.
    int GoToPreset(int preset) override;
    // The channel id this model's matchers look for: "video." or "audio." and the first URL's form.
    std::string ChannelIdForm(const char* prefix) const;
    bool MatchVideoChannel(ns1__ChannelDetails* details) override;
    bool MatchAudioChannel(ns1__ChannelDetails* details) override;
    std::string VideoChannelWanted() const override;
    int AppendChannelUrl(ns1__ChannelDetails* details, std::string& out) override;
};

// "QTV/8800 Series" and "4400 Series".
class CHalvexQTV : public CHalvexBase {
public:
    using CHalvexBase::CHalvexBase;
    bool MatchVideoChannel(ns1__ChannelDetails* details) override;
    bool MatchAudioChannel(ns1__ChannelDetails* details) override;
    std::string VideoChannelWanted() const override;
    int AppendChannelUrl(ns1__ChannelDetails* details, std::string& out) override;
};

// "Camera" and "PTZ": events, talk-back, import, configuration and firmware.
class CHalvexAnalytic : public CHalvexQTV {
public:
    CHalvexAnalytic(int id, const char* user, const char* password, unsigned short signallingPort,
                    const char* address);
    ~CHalvexAnalytic() override;
    void DestroyEventProxy();
    bool MatchVideoChannel(ns1__ChannelDetails* details) override;
    bool MatchMetadataChannel(ns1__ChannelDetails* details) override;
    std::string VideoChannelWanted() const override;
    // Imports: the device clock, the export request and one export step per read.
    uint64_t GetDeviceTime() override;
    int OpenImportStream(int importId, int streamIndex, uint64_t start, uint64_t end, uint64_t offset,
                         int bandwidth, int importArg) override;
    int ReadImportStream(int importId, int streamIndex, uint64_t start, uint64_t end, int bandwidth,
                         int importArg, int* bytes) override;
    // Also shuts down the web-service call under way of the import with this ticket (the
    // abort, a device stop, the stop of stream 0), never one of a later import.
    void WakeImport(uint64_t ticket) override;
    // The stop of a stream also ends talk-back turned on for it.
    void SetToDisconnect(unsigned idx) override;
    // A device stop (DeviceDisconnect, Quit, destruction): the running import starts no
    // further web-service call and the one under way is shut down; its next export step
    // ends it. An import started later is not affected.
    void HaltImport();
    // The running import's stop came (an abort, a device stop, a stop of stream 0): its
    // web-service calls are not made.
    bool ImportStopped() const;

    // ---- configuration export and upload ----
    int GetConfiguration(char* buffer, unsigned capacity, int* size, const char* expectedHash, char* hashOut,
                         unsigned hashCapacity) override;
    int SendConfiguration(const void* data, int length) override;

    // ---- firmware upgrade ----
    int FirmwareUpgrade(const void* piece, int pieceLength, int imageSize, int lastPiece,
                        int continuation) override;
    // Whether the device's information page over plain HTTP names its manufacturer
    // (such devices take the bare image).
    bool ProbeManufacturer();
    void FirmwareUploadThread();
    // Ends a running upload at its next read (at once when it waits for a piece).
    void AbortFirmwareUpload();
    // Aborts a running upload and waits for its thread (destruction).
    void EndFirmwareUpload();

    // ---- connection around the event traffic (event_proxy.cpp) ----
    void RequestStopAll() override;
    int Connect(unsigned idx) override;
    void StartTickThreadIfDue(bool firstStream, int result) override;
    int Disconnect(unsigned idx) override;
    void DeviceSetToDisconnect() override;
    int DeviceDisconnect() override;
    void CaptureTickState() override;

    // ---- alarm sources, switches, the event subscription; tick thread except
    // SetAuxValue (alarm_sources.cpp, switches.cpp, event_subscription.cpp) ----
    int RefreshAlarmSources() override;
    int RefreshSwitches() override;
    int PollEvents() override;
    int SetAuxValue(int index, int on) override;
    bool FindAlarmIndex(const std::string& id, int& index, bool add);

    // ---- talk-back, host threads (talk_back.cpp) ----
    // `value`: the stream index; `enable` non-null turns talk-back on and fills `format`
    // (four ints), null turns it off.
    // Turning off, and the device's stops, end a turn-on or a send in progress on another
    // thread; turning off returns once neither uses the connection any more.
    int TalkTurnOnOff(int value, const void* enable, void* format) override;
    int SendTalk(int value, const void* data, int length) override;
    int ConnectTalk(int idx);

    bool alarmSourcesDirty = true;
    bool switchesDirty = true;
    std::string subscriptionId;
    // A poll failed: the events since are lost, so the next subscription reads both
    // lists again.
    bool subscriptionLost = false;
    halvex::events::AlarmIndexTable alarmSources;
    std::map<std::string, int> switchIndex;
    // Every switch id that held an index while this object lives, with that index (tick
    // thread only): the index stays the switch's own and is given to no other switch.
    std::map<std::string, int> switchIndicesHeld;
    boost::mutex eventProxyMutex;
    DeviceServiceSoapProxy* eventProxy = nullptr;
    std::atomic<bool> eventStop{false};
    std::string talkPath;  // guarded by talkPathMutex
    boost::mutex talkPathMutex;
    // The talk connection and its packet count; the sends take turns on it.
    halvex::driver::TalkConnection talk;
    unsigned char talkHeader[68] = {};  // the last header built; written by the send whose turn it is
    halvex::framework::WorkerThread firmwareThread;
    FirmwareUploadState firmwareUpload;
    std::vector<unsigned char> firmwareBuffer;  // guarded by firmwareUpload.mutex
    std::atomic<bool> firmwareAbort{false};
    bool firmwareRawUpload = false;
    // How long an upload waits for the host's next piece, and the device's low-speed
    // limit (1 byte per second over this many seconds). Tests shorten it.
    long firmwareStallSeconds = 60;

private:
    int StartFirmwareUpload(const unsigned char* piece, size_t length, int imageSize, bool last);
    int HandOverFirmwarePiece(const unsigned char* piece, size_t length, int imageSize, bool last);
    // Releases the claimed upload and, when `report`, gives the host its final status.
    void FinishFirmwareUpload(int status, bool report);

    // One event the subscription delivered, copied out of the reply.
    struct EventRecord;
    // What the event proxy works with, copied from Connect (host thread) for the tick thread.
    struct EventTarget {
        std::string addressText;
        std::string httpsPortText;
        std::string sessionCookie;
        std::string liveVideoMediaId;
    };
    EventTarget EventTargetNow();
    void CaptureEventTarget();
    void CreateEventProxy();
    // Marks an event-proxy call (eventProxyMutex held): false when the stop came first.
    bool BeginEventCall();
    void EndEventCall();
    // Sets eventStop and shuts a call on the event proxy down, waiting out one that is
    // just starting (not on the tick thread, where none runs).
    void StopEventTraffic();
    void ForceCloseEventProxy();
    void DispatchEvent(const EventRecord& event);
    void OnAlarmStateEvent(const EventRecord& event);
    void OnSwitchStateEvent(const EventRecord& event);
    void OnAlarmConfigEvent(const EventRecord& event);
    void OnSwitchConfigEvent(const EventRecord& event);
    void OnConfigHashEvent(const EventRecord& event);

    boost::mutex eventStateMutex_;  // eventProxy's publication and eventTarget_; never held over a call
    EventTarget eventTarget_;
    std::atomic<bool> eventCallActive_{false};
    std::string eventEndpointText_;  // the event proxy's endpoint, alive with it
    boost::mutex switchIndexMutex_;  // switchIndex: SetAuxValue (host) against RefreshSwitches (tick)
    // The import's web-service work: the call under way (for the stops to shut down), and
    // a proxy of its own for the device clock, which the import reads for every frame (so
    // it never queues the host's calls on proxyMutex).
    halvex::driver::CallSlot importCall_;
    // The tag of the running import's calls in importCall_ (from its ticket).
    int ImportCallTag() const;
    boost::mutex clockProxyMutex_;  // the clock proxy and its endpoint
    halvex::driver::OwnedDeviceProxy clockProxy_;
    std::string clockEndpoint_;
};

// "Encoder".
class CHalvexAnalyticEnc : public CHalvexAnalytic {
public:
    using CHalvexAnalytic::CHalvexAnalytic;
    bool MatchVideoChannel(ns1__ChannelDetails* details) override;
    std::string VideoChannelWanted() const override;
};
