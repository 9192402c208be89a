// The driver's device object, shared by every model of the vendor.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "common/log.h"
#include "driver/curl_util.h"
#include "driver/device_proxy.h"
#include "driver/host_call_registry.h"
#include "framework/network_camera.h"
#include "framework/worker_thread.h"

class DeviceServiceSoapProxy;
class ns1__ChannelDetails;
struct LiveSelection;
namespace halvex::media {
class ByteSource;
struct Packet;
class ReaderState;
// Frees a reader state where its type is complete (media_reader.cpp).
struct ReaderStateDeleter {
    void operator()(ReaderState* state) const;
};
}  // namespace halvex::media

// How the media reader hands live audio to the host.
using AudioDeliveryFn = int32_t (*)(const void* data, int32_t size, int32_t a, int32_t b, int32_t c,
                                    int32_t codecBit, int32_t value, uint8_t multiChannel,
                                    const void* codecData, int32_t codecDataLength, void* device);

// What the login sequence yields: a result, the device id and, after a login, the
// cookie list.
struct LoginOutcome {
    int result = 0;
    int deviceId = -1;
    CurlSlist cookies;
    bool infoPageFailed = false;         // ended reading the information page
    bool serverWithoutDeviceId = false;  // a server is named but the device has no id
};

// What the login requests read of the device object, copied in one step so a login can
// run without the device mutex.
struct LoginInputs {
    std::string user;      // without the suffix
    std::string password;
    std::string ipText;    // the dotted address
    unsigned short sigPort = 0;
    std::string suffix;    // "localAuth", a server, or empty
};

// One Connect of one stream: what its steps share.
struct ConnectCall {
    ConnectCall(unsigned streamIdx, std::string loginKey, const std::atomic<bool>& stopRequest, CURL* curlHandle)
        : idx(streamIdx), key(std::move(loginKey)), stop(stopRequest), handle(curlHandle) {}

    unsigned idx;
    std::string key;                // the login key when the call began
    const std::atomic<bool>& stop;  // the stream's stop request
    CURL* handle;                   // the call's easy handle for the login requests
    CurlSlist cookies;              // the cookie list of a login this call made
    bool shared = false;            // the login table holds this call's cookie
};

// One stream index's media state: its live reader, the live and export connections and
// the stop request of the host's disconnect (the live side's; the export connection stops
// with the import).
struct StreamState {
    StreamState() = default;
    StreamState(const StreamState&) = delete;
    StreamState& operator=(const StreamState&) = delete;

    halvex::framework::WorkerThread reader;  // the live reader (LiveStreamThread)
    std::atomic<int> liveSocket{-1};
    std::atomic<bool> streamConnected{false};  // the live reader delivers frames
    std::atomic<int> exportSocket{-1};
    std::atomic<bool> exportConnected{false};
    // The host's disconnect; seen by Connect between its steps (the live reader watches
    // its own stop, which every stop request of the stream sets too).
    std::atomic<bool> stopRequested{false};
    // A Connect came while the live reader was still running after its stop (from one of
    // its callbacks, or while one ran): the reader reads the new stream path next.
    std::atomic<bool> restartDue{false};
    std::string streamPath;  // set by Connect (under socketMutex); read by the reader as it opens
    std::string exportPath;  // set and read by the import's export steps
    uint64_t exportClockOffset = 0;  // device clock - host clock the export was opened with; import thread
    boost::mutex socketMutex;  // publishing, waking and closing the two sockets
    boost::mutex videoHeaderMutex;  // the codec and size the live reader records in the settings
    bool exportStepRunning = false;  // an export step uses exportSocket; guarded by socketMutex
    // The ticket of the import whose step runs, or ran last, on the export connection
    // (CNCImportThread::m_ticket); guarded by socketMutex.
    uint64_t exportTicket = 0;
    // The export steps' reader state, kept from step to step of one export (its buffer is
    // allocated once per export, not per frame); guarded by socketMutex.
    std::unique_ptr<halvex::media::ReaderState, halvex::media::ReaderStateDeleter> exportReader;
};

class CHalvexBase : public CNetworkCamera {
public:
    CHalvexBase(int id, const char* user, const char* password, unsigned short signallingPort,
                const char* address);
    ~CHalvexBase() override;

    // Framework operations this driver implements.
    int GetDeviceInformation(char* text1, char* text2, char* text3, char* text4, char* text5) override;
    void SetAudioClbk(AudioClbk fn, void* ctxA, void* ctxB) override;
    int Connect(unsigned idx) override;
    void SetToDisconnect(unsigned idx) override;
    int Disconnect(unsigned idx) override;
    int IsConnected(unsigned idx) override;
    int SetVideoChannel(unsigned short index, const char* name) override;
    int UpdateData() override;
    int GetConfigInfo(char* buffer, int size, int* length) override;
    // Ends the export connection of the import with this ticket (none of a later import).
    void WakeImport(uint64_t ticket) override;
    // PTZ and lens: every change goes out as one timed move with all five values.
    int Stop() override;
    int StopPanTilt(int pan, int tilt) override;
    int Zoom(int direction, int speed) override;
    int IncIris(int action, int amount) override;
    int IncFocus(int action, int amount) override;
    int SavePreset(int preset) override;
    int GoToPreset(int preset) override;

    // Operations the driver adds, in this order.
    virtual int MapAudioCodec(const char* name);
    virtual bool MatchVideoChannel(ns1__ChannelDetails* details) = 0;
    virtual bool MatchAudioChannel(ns1__ChannelDetails* details) = 0;
    virtual bool MatchMetadataChannel(ns1__ChannelDetails* details);
    // What MatchVideoChannel looks for, as the line of a Connect that matched no channel
    // names it.
    virtual std::string VideoChannelWanted() const;
    virtual int SendPtzMove();
    // Appends one channel item and returns 0, or appends nothing and returns 1.
    virtual int AppendChannelUrl(ns1__ChannelDetails* details, std::string& out) = 0;
    // The device logout with the first line of the cookie list; always 0.
    virtual int Logout(const curl_slist* cookies, bool toServer);
    // Copies from this Connect what the tick thread's work reads (host thread, before the
    // tick thread can start, so its first pass already sees it).
    virtual void CaptureTickState() {}

    // The login key of this object now.
    std::string LoginKey() const;

    // The host's end of the device: ends the host's calls in progress (PTZ, switches, the
    // channel list, ...) and waits for them.
    void Quit() override;
    void RequestStopAll() override;
    // Also ends the host's calls in progress on the device (without the device mutex).
    void DeviceSetToDisconnect() override;
    void JoinStoppedThreads() override;

    // ---- login requests ----
    // What the login reads of this object now: the credentials and port (fixed at creation),
    // the published address text and the user-name suffix (fixed at creation).
    LoginInputs CurrentLoginInputs() const;
    // Reads the information page; see the login code for the outputs.
    int ReadInfoPage(CURL* handle, int* deviceId, std::string* serverText, bool* registered);
    int ReadInfoPage(CURL* handle, const LoginInputs& in, int* deviceId, std::string* serverText, bool* registered);
    int RequestServerToken(const LoginInputs& in, int deviceId, std::string* token, uint32_t serverAddress,
                           const std::string& serverPortText);
    void ServerLogout(const curl_slist* cookies, const std::string& serverHost, const std::string& serverPortText);
    int AnswerIdentityChallenge(const LoginInputs& in, const std::string& portText, CurlSlist* cookies);
    LoginOutcome RunLoginSequence(CURL* handle);
    LoginOutcome RunLoginSequence(CURL* handle, const LoginInputs& in);
    // The device logout at `ipText` with the given time-outs (Logout uses the login's).
    void LogoutAt(const std::string& ipText, const curl_slist* cookies, bool toServer, CurlTimeouts timeouts);
    // Gives back the device login of a host call that a stop ended: outside the stop (which
    // would end it at once) and within half a second, since the stop waits for it (a
    // device that stalls it too keeps its session).
    void GiveBackStoppedLogin(const std::string& ipText, const curl_slist* cookies);

    // ---- media ----
    void ApplyVideoPacket(const halvex::media::Packet& packet, unsigned idx, FrameInfo& frame);
    void LiveStreamThread(unsigned idx);
    // Starts the live reader of stream `idx` on streams[idx].reader (its streamPath set);
    // false when the system refused the thread. A reader that still runs after its stop
    // (the caller is one of its callbacks, or one of them runs) goes on with the new path
    // once its current connection has ended.
    bool StartReader(unsigned idx);
    // At the end of a live reader's connection: whether a Connect asked it to go on.
    bool ContinueReading(unsigned idx);
    int ReadExportStep(unsigned idx, int* bytes);
    // Reads exactly n bytes from the live or export connection of the stream, opening it
    // first when needed; returns n, a smaller count after a stop request, or -1.
    int ReadMedia(uint8_t* buffer, int n, unsigned idx, bool exportConnection);
    // Receives at least `atLeast` and at most `atMost` bytes on the open connection; the
    // count, a smaller one after a stop request, or -1 (the connection is then closed).
    int ReceiveMedia(uint8_t* buffer, int atLeast, int atMost, unsigned idx, bool exportConnection);
    // What ends a wait on the connection: the stream's stop request (live), the import's stop
    // (export).
    const std::atomic<bool>& ConnectionStop(unsigned idx, bool exportConnection) const;

    // The device's share of TLS sessions for its libcurl requests (CurlPrepare), for the
    // trust store in force; null when that store cannot be read.
    CurlSessionShare* TlsSessions() { return curlSessions_.Current(); }

    // Texts the information page rewrites, read under their lock.
    std::string HttpsPortText() const;
    std::string StreamPortText() const;

    // ---- channels ----
    bool FetchPtzDomeId();
    // `connectIdx`: the stream whose Connect makes the call (a stop request of it wakes the
    // call), or -1.
    bool PTZTakeControl(int connectIdx = -1);

    // ---- Connect's steps, in the order Connect runs them ----
    // The steps themselves; Connect adds the one line a failure writes.
    int ConnectSteps(unsigned idx);
    // A step that ends Connect returns its result; none lets Connect go on.
    // The login gate: a refusal remembered in the login table (11), another object of the
    // key logging in (13, after a wait that spreads the retries), or sessionCookie set to
    // the shared cookie, or cleared when this call is to log in.
    std::optional<int> PassLoginGate(ConnectCall& call);
    // Reads the information page again under a shared login, or runs the login sequence.
    std::optional<int> ObtainLogin(ConnectCall& call);
    // Lists the channels and selects the streams (selection.matched false when the list
    // failed or no channel fits); ends Connect only after a stop request.
    std::optional<int> SelectChannel(ConnectCall& call, LiveSelection* selection);
    // Gives back a login that matched no channel; the result of Connect then.
    int GiveBackLogin(ConnectCall& call);
    // Asks for the live stream and starts its reader; Connect's result.
    int RequestLive(ConnectCall& call, const LiveSelection& selection);
    // Starts the live reader of the stream on its stored path.
    int StartLiveReader(unsigned idx);
    // Starts the tick thread for the first stream of a model that runs one.
    // Models whose tick needs state from this Connect publish it first (the thread's first
    // pass may run before Connect returns).
    virtual void StartTickThreadIfDue(bool firstStream, int result);
    // Ends a Connect that the stop request interrupted.
    int EndStopped(ConnectCall& call);

    // Marks a web-service call on mainProxy that Connect of stream `idx` makes (proxyMutex
    // held from before the mark until after its end): SetToDisconnect of that stream then
    // shuts the call's connection down.
    void BeginConnectCall(unsigned idx);
    void EndConnectCall();

protected:
    // Sets the stream's stop request, stops its reader (StopStream) and wakes a web-service
    // call of its Connect; a running channel list is left alone (Connect stops its own
    // stream this way).
    void RequestStreamStop(unsigned idx);
    // Closes the stream's export socket, or only shuts it down while an export step uses it
    // (the step closes it then). With a ticket, only when the connection is that import's.
    static constexpr uint64_t kAnyImport = ~uint64_t{0};
    void EndExportConnection(unsigned idx, uint64_t ticket = kAnyImport);
    // The live reader's work; LiveStreamThread runs it and keeps failures inside the thread.
    void RunLiveReader(unsigned idx);
    // Wakes a stream's live socket and asks its reader to stop (a blocked reader returns);
    // JoinStoppedThreads joins it. The export connection is the import's and stays.
    void StopStream(unsigned idx);
    // Publishes, wakes and closes a stream socket under the stream's socket lock.
    void PublishSocket(unsigned idx, bool exportConnection, int fd);
    void WakeLiveSocket(unsigned idx);
    void CloseStreamSocket(unsigned idx, bool exportConnection);
    // Deletes the main proxy (destruction).
    void DestroyMainProxy();
    // Creates the main proxy when there is none, under proxyMutex.
    void EnsureMainProxy(const std::string& ipText, const std::string& portText);
    // Hands the session cookie and the TLS settings to the proxy; proxyMutex held.
    void PrepareMainProxy();
    // Connect's selection becomes the device's channel, encoder and PTZ dome; proxyMutex held.
    void AdoptSelection(unsigned idx, const LiveSelection& selection);
    // Learns the talk-back outputs; proxyMutex held.
    void ReadAudioOutputs();
    // One log line, "halvex: " and `text` (never with a secret in it); text from the
    // device goes in through halvex::LogField.
    void LogLine(const std::string& text);

    // Sets the information-page texts under their lock.
    void SetHttpsPortText(const std::string& text);
    void SetStreamPortText(const std::string& text);

public:
    // Who touches what (besides the framework's groups in CNetworkCamera):
    // - Connect (a host thread, under m_mutex): the login, the proxy fields (under
    //   proxyMutex), the channel selection (videoChannelId ... liveVideoMediaId,
    //   auxStreamIndex, audioOutputIds) and a stream's streamPath before its reader starts.
    // - SetToDisconnect (any host thread, no m_mutex): a stream's stopRequested and the
    //   wake-up of Connect's web-service call (connectCall_); for stream 0 also the stop of
    //   the import running then (HaltRunningImport).
    // - A stream's reader (streams[i].reader): that stream's sockets and flags only; the
    //   sockets are published, woken and closed under its socketMutex.
    // - The import thread: stream 0's export socket, exportConnected, exportPath and
    //   exportClockOffset; its waits end with the import's stop (m_importThread.m_stop),
    //   which an abort, a device stop and a stop of live stream 0 set.
    // Lock order: m_mutex -> proxyMutex -> the login table's lock. infoMutex_,
    // connectCall_'s lock and the socket locks are leaves.
    std::array<StreamState, kStreamCount> streams;
    int auxStreamIndex = -1;
    std::atomic<AudioDeliveryFn> audioDelivery{nullptr};  // set by SetAudioClbk, read by the readers
    std::vector<std::string> audioOutputIds;
    boost::mutex proxyMutex;
    DeviceServiceSoapProxy* mainProxy = nullptr;
    std::string videoChannelId;
    std::string videoEncoderId;
    std::string endpointText;
    std::string detailsChannelId;
    std::string ptzDomeId;
    std::string ptzControlId;
    std::string userSuffix;
    std::string sessionCookie;
    std::string httpsPortText;   // guarded by infoMutex_
    std::string streamPortText;  // guarded by infoMutex_
    std::string liveVideoMediaId;

private:
    mutable boost::mutex infoMutex_;  // the information-page texts
    CurlSessions curlSessions_;       // every thread of the device uses it; ends with the device
    halvex::driver::CallSlot connectCall_;  // Connect's web-service call, tagged with its stream

protected:
    // The host's calls in progress outside Connect (channel list, PTZ, switches, ...).
    halvex::driver::HostCallRegistry hostCalls_;

private:
    std::string joinedKey_;  // the key this object joined the login table under
    friend class ExportStepMark;
};
