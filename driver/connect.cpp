// Connect: the shared login, channel selection and the live request; the main
// web-service proxy; taking PTZ control for the matched channel.
#include <algorithm>
#include <iostream>
#include <optional>

#include "driver/cookie_text.h"
#include "driver/device_proxy.h"
#include "driver/failure_note.h"
#include "driver/halvex_models.h"
#include "driver/login_table.h"
#include "driver/stream_selection.h"
#include "platform/win_time.h"
#include "webservice/DeviceServiceSoapProxy.h"

namespace {

// Connect's answer when the device refused the live request.
constexpr int kLiveRequestFailed = rc(ResultCode::CameraError);

// Connect's answer when the stream's stop request (the host's disconnect) ended it.
constexpr int kStoppedByRequest = rc(ResultCode::NotConnected);

// The logout of a login that a stop request left unused: the host's disconnect waits for
// it, so it gets half a second (a device that stalls it too keeps its session).
constexpr CurlTimeouts kStoppedLogoutTimeouts{1, 1, 500};

// Marks Connect's web-service call on the main proxy for the stream's stop request; made
// and ended while proxyMutex is held.
class ConnectCallMark {
public:
    ConnectCallMark(CHalvexBase* device, unsigned idx) : device_(device) { device_->BeginConnectCall(idx); }
    ~ConnectCallMark() { device_->EndConnectCall(); }
    ConnectCallMark(const ConnectCallMark&) = delete;
    ConnectCallMark& operator=(const ConnectCallMark&) = delete;

private:
    CHalvexBase* device_;
};

// Sleeps up to `ms`, in short slices that end it once `stop` is set.
void SleepUnlessStopped(uint32_t ms, const std::atomic<bool>& stop) {
    constexpr uint32_t kSlice = 50;
    for (uint32_t slept = 0; slept < ms && !stop.load(); slept += kSlice) {
        halvex::platform::Sleep(std::min(kSlice, ms - slept));
    }
}

// The live request for a selection; the request points into this record, so it is
// built in place and never copied.
struct LiveRequest {
    explicit LiveRequest(const LiveSelection& sel) {
        video.type = ns1__MediaType__video;
        video.mediaId = sel.videoMediaId;
        video.sourceId = sel.videoSourceId;
        streams.RequestStream.push_back(&video);
        if (!sel.audioSourceId.empty()) {
            audio.type = ns1__MediaType__audio;
            audio.mediaId = sel.audioMediaId;
            audio.sourceId = sel.audioSourceId;
            streams.RequestStream.push_back(&audio);
        }
        if (!sel.metaSourceId.empty()) {
            meta.type = ns1__MediaType__data;
            meta.mediaId = sel.metaMediaId;
            meta.sourceId = sel.metaSourceId;
            streams.RequestStream.push_back(&meta);
        }
        request.streamFmt = "aqbp:record";
        request.requestStreams = &streams;
        request.frameTypes = ns1__FrameRequestType__all;
    }
    LiveRequest(const LiveRequest&) = delete;
    LiveRequest& operator=(const LiveRequest&) = delete;

    _ns1__CreateLiveRequest request;
    ns1__ArrayOfRequestStream streams;
    ns1__RequestStream video, audio, meta;
};

// What a failed Connect says when no step recorded why, by result.
struct GenericCause {
    int result;
    const char* cause;
};
constexpr GenericCause kGenericCauses[] = {
    {rc(ResultCode::InvalidData), "channel list: no channel of the device matches the stream's channel setting"},
    {rc(ResultCode::InternalError), "internal error"},
    {rc(ResultCode::CameraError), "live request: the device refused the live stream"},
    {rc(ResultCode::CommunicationError), "login: the device gave no session"},
    {rc(ResultCode::WrongCredentials),
     "login: wrong credentials (refused at the last login; the next connect logs in again)"},
};

}  // namespace

void CHalvexBase::EnsureMainProxy(const std::string& ipText, const std::string& portText) {
    boost::mutex::scoped_lock lock(proxyMutex);
    if (mainProxy != nullptr) return;
    endpointText = halvex::driver::DeviceServiceEndpoint(ipText, portText);
    mainProxy = halvex::driver::NewDeviceProxy(halvex::driver::MainProxyTimeouts(), endpointText);
}

void CHalvexBase::PrepareMainProxy() { halvex::driver::PrepareDeviceProxy(mainProxy, sessionCookie); }

void CHalvexBase::DestroyMainProxy() {
    boost::mutex::scoped_lock lock(proxyMutex);
    if (mainProxy != nullptr) {
        mainProxy->destroy();
        delete mainProxy;
        mainProxy = nullptr;
    }
}

bool CHalvexBase::FetchPtzDomeId() {
    boost::mutex::scoped_lock lock(proxyMutex);
    if (mainProxy == nullptr) return false;
    // A host's PTZ call that fetches the dome id ends with the device's stop.
    const halvex::driver::HostCallMark hostMark(mainProxy);
    if (!hostMark) return false;
    _ns1__GetChannelDetails request;
    _ns1__GetChannelDetailsResponse response;
    request.id = detailsChannelId;
    bool found = false;
    if (mainProxy->GetChannelDetails(&request, &response) == SOAP_OK && response.GetChannelDetailsResult != nullptr &&
        !response.GetChannelDetailsResult->ptzDomeId.empty()) {
        ptzDomeId = response.GetChannelDetailsResult->ptzDomeId;
        found = true;
    }
    mainProxy->destroy();
    return found;
}

bool CHalvexBase::PTZTakeControl(int connectIdx) {
    // The dome id is written under proxyMutex (Connect, FetchPtzDomeId); host threads
    // moving the dome call this at the same time.
    auto domeKnown = [this] {
        boost::mutex::scoped_lock lock(proxyMutex);
        return !ptzDomeId.empty();
    };
    if (!domeKnown()) FetchPtzDomeId();
    if (!domeKnown()) return false;
    boost::mutex::scoped_lock lock(proxyMutex);
    if (mainProxy == nullptr) return false;
    std::optional<ConnectCallMark> mark;
    if (connectIdx >= 0 && connectIdx < static_cast<int>(kStreamCount)) {
        mark.emplace(this, static_cast<unsigned>(connectIdx));
        if (streams[connectIdx].stopRequested.load()) return false;
    }
    const halvex::driver::HostCallMark hostMark(mainProxy);
    if (!hostMark) return false;
    _ns1__PTZTakeControl request;
    _ns1__PTZTakeControlResponse response;
    request.ptzDomeId = ptzDomeId;
    bool ok = false;
    if (mainProxy->PTZTakeControl(&request, &response) == SOAP_OK && response.PTZTakeControlResult != nullptr) {
        ptzControlId = *response.PTZTakeControlResult;
        ok = true;
    } else {
        ptzControlId.clear();
    }
    mainProxy->destroy();
    return ok;
}

int CHalvexBase::Connect(unsigned idx) {
    FailureNote note;
    const int result = ConnectSteps(idx);
    // Not failures: another object of the login is logging in (the host calls again), and
    // a stop request (which has its own line).
    if (result == rc(ResultCode::Success) || result == rc(ResultCode::ConnectingOtherChannel) ||
        result == rc(ResultCode::ConnectAccepted) || result == kStoppedByRequest) {
        return result;
    }
    std::string why = note.Text();
    if (why.empty()) {
        why = "no cause recorded";
        for (const GenericCause& g : kGenericCauses) {
            if (g.result == result) why = g.cause;
        }
    }
    const std::string_view text = ResultText(result);
    LogLine("connect " + m_ipText.Get() + " stream " + std::to_string(idx) + " failed with " + std::to_string(result) +
            (text.empty() ? std::string() : " (" + std::string(text) + ")") + ": " + why);
    return result;
}

int CHalvexBase::ConnectSteps(unsigned idx) {
    if (idx >= kStreamCount) {
        FailureNote::Record("stream", "no stream " + std::to_string(idx) + " (0 to 3)");
        return rc(ResultCode::InvalidData);
    }
    CurlHandleGuard handle;
    if (!handle) return rc(ResultCode::InternalError);
    if (ResolveAddress()) UpdateData();

    const bool first = m_connectedStreams.load() == 0 && m_motionThreadEnabled;
    m_connectedStreams |= 1u << idx;

    const std::string key = LoginKey();
    // Whatever ran on this index before stops first (a channel list of the device goes on).
    RequestStreamStop(idx);
    // A stop request from before this call is done with; one from now on (the host's
    // disconnect sets it without the device mutex) ends this call between its steps and
    // wakes its requests.
    streams[idx].stopRequested = false;
    // Quit asks every stream to stop once: a Quit that began before the clear above is
    // seen here, one after it sets the request again.
    if (m_life.Quitting()) {
        streams[idx].stopRequested = true;
        return kStoppedByRequest;
    }
    ConnectCall call(idx, key, streams[idx].stopRequested, handle.get());
    CurlStopScope curlStop(&call.stop);

    if (std::optional<int> end = PassLoginGate(call)) return *end;
    if (std::optional<int> end = ObtainLogin(call)) return *end;
    EnsureMainProxy(m_ipText.Get(), HttpsPortText());
    LiveSelection selection;
    if (std::optional<int> end = SelectChannel(call, &selection)) return *end;

    if (selection.matched && !selection.ptzDomeId.empty()) PTZTakeControl(static_cast<int>(idx));
    if (call.stop.load()) return EndStopped(call);

    const int result = selection.matched ? RequestLive(call, selection) : GiveBackLogin(call);
    if (call.stop.load()) {
        // The reader, if it started, has seen the request too; it ends, and the host's
        // entry joins it once the device mutex is free.
        StopStream(idx);
        return EndStopped(call);
    }
    CaptureTickState();
    StartTickThreadIfDue(first, result);
    return result;
}

int CHalvexBase::EndStopped(ConnectCall& call) {
    if (!call.shared) {
        LoginTable::Shared().ForgetLogin(call.key);
        sessionCookie.clear();
        if (call.cookies) {
            // A login this call made and nobody shares is given back, so it does not hold
            // one of the device's sessions until it expires. The stop request would end the
            // logout at once, so it runs outside it, briefly: the host waits for it.
            CurlStopScope noStop(nullptr);
            LogoutAt(m_ipText.Get(), call.cookies.get(), false, kStoppedLogoutTimeouts);
        }
    }
    // The stream carries nothing, so it does not keep the audio and metadata either.
    if (auxStreamIndex == static_cast<int>(call.idx)) auxStreamIndex = -1;
    LogLine("connect " + m_ipText.Get() + " stream " + std::to_string(call.idx) + ": stopped by a disconnect request");
    return kStoppedByRequest;
}

std::optional<int> CHalvexBase::PassLoginGate(ConnectCall& call) {
    if (call.key != joinedKey_) {
        // The address resolved differently: this object now counts under its new key.
        LoginTable::Shared().Leave(joinedKey_);
        LoginTable::Shared().Join(call.key);
        joinedKey_ = call.key;
    }
    const LoginClaimResult found = LoginTable::Shared().BeginLogin(call.key);
    switch (found.claim) {
        case LoginClaim::Refused:
            // Reported once; the table has forgotten it, so the next Connect logs in again.
            return rc(ResultCode::WrongCredentials);
        case LoginClaim::Busy:
            // Another object of this login logs in now; spread the retries.
            sessionCookie.clear();
            SleepUnlessStopped((static_cast<uint32_t>(m_id) % 10u) * 200u, call.stop);
            return rc(ResultCode::ConnectingOtherChannel);
        case LoginClaim::UseCookie: sessionCookie = found.cookie; break;
        case LoginClaim::LogIn: sessionCookie.clear(); break;
    }
    return std::nullopt;
}

std::optional<int> CHalvexBase::ObtainLogin(ConnectCall& call) {
    if (!sessionCookie.empty()) {
        // A shared login: only the information page is read again.
        int deviceId = -1;
        bool registered = false;
        std::string server;
        call.shared = true;
        ReadInfoPage(call.handle, &deviceId, &server, &registered);
        if (call.stop.load()) return EndStopped(call);
        return std::nullopt;
    }
    LoginOutcome login = RunLoginSequence(call.handle);
    const bool refused =
        login.result == rc(ResultCode::WrongCredentials) || login.result == rc(ResultCode::WrongZrqCredentials);
    // A refusal is still remembered; a login made meanwhile is not used (and logged out).
    call.cookies = std::move(login.cookies);
    if (call.stop.load() && !refused) return EndStopped(call);
    if (!call.cookies) {
        int result = login.result;
        if (login.serverWithoutDeviceId) {
            // Nothing was connected: that is not a success.
            FailureNote::Record("information page", "an enterprise server is named but the device reports no device id");
            result = rc(ResultCode::ZrqCommunicationError);
        } else if (result == 0) {
            result = rc(ResultCode::CommunicationError);
        }
        if (refused) {
            LoginTable::Shared().RememberRefusal(call.key);
        } else {
            LoginTable::Shared().ForgetLogin(call.key);
        }
        sessionCookie.clear();
        return result;
    }
    sessionCookie = CookieText(FirstCookieLine(call.cookies.get()));
    return std::nullopt;
}

std::optional<int> CHalvexBase::SelectChannel(ConnectCall& call, LiveSelection* selection) {
    *selection = LiveSelection{};
    bool interrupted = false;
    {
        boost::mutex::scoped_lock lock(proxyMutex);
        PrepareMainProxy();
        ConnectCallMark mark(this, call.idx);
        _ns1__GetAllChannelDetails request;
        _ns1__GetAllChannelDetailsResponse response;
        const int callResult = call.stop.load() ? SOAP_OK : mainProxy->GetAllChannelDetails(&request, &response);
        if (call.stop.load()) {
            // A call ended by the stop request says nothing about the cookie.
            interrupted = true;
        } else if (callResult != SOAP_OK) {
            FailureNote::Record("channel list", DescribeSoapFailure(mainProxy->soap));
            LoginTable::Shared().ForgetLogin(call.key);
            sessionCookie.clear();
        } else {
            LoginTable::Shared().FinishLogin(call.key, sessionCookie);
            call.shared = true;
            std::vector<ns1__ChannelDetails*> channels;
            if (response.GetAllChannelDetailsResult != nullptr) {
                for (ns1__ChannelDetails* c : response.GetAllChannelDetailsResult->ChannelDetails) {
                    if (c != nullptr) channels.push_back(c);
                }
            }
            const ChannelMatchers matchers{
                [this](ns1__ChannelDetails* c) { return MatchVideoChannel(c); },
                [this](ns1__ChannelDetails* c) { return MatchAudioChannel(c); },
                [this](ns1__ChannelDetails* c) { return MatchMetadataChannel(c); },
            };
            const bool carriesAux = auxStreamIndex == -1 || auxStreamIndex == static_cast<int>(call.idx);
            *selection =
                SelectLiveStreams(channels, matchers, m_streamSettings[call.idx].addInfo, carriesAux, &call.stop);
            if (!selection->matched && !call.stop.load()) {
                FailureNote::Record("channel list",
                                    selection->channelWithoutVideo.empty()
                                        ? "no channel of the device matches " + VideoChannelWanted() +
                                              "; the device's channels: " + DescribeChannels(channels)
                                        : "the channel " + halvex::LogField(selection->channelWithoutVideo) +
                                              ", which matches " + VideoChannelWanted() + ", has no video stream");
            }
            AdoptSelection(call.idx, *selection);
        }
        mainProxy->destroy();
    }
    if (interrupted || call.stop.load()) return EndStopped(call);
    return std::nullopt;
}

void CHalvexBase::AdoptSelection(unsigned idx, const LiveSelection& selection) {
    if (!selection.matched) return;
    videoChannelId = selection.videoMediaId;
    liveVideoMediaId = selection.videoMediaId;
    videoEncoderId = selection.videoSourceId;
    ptzDomeId = selection.ptzDomeId;
    if (auxStreamIndex == -1) auxStreamIndex = static_cast<int>(idx);
}

int CHalvexBase::GiveBackLogin(ConnectCall& call) {
    // A login that matched no channel is given back; no request runs under the table lock.
    LoginTable::Shared().ForgetLogin(LoginKey());
    Logout(call.cookies.get(), false);
    return rc(ResultCode::InvalidData);
}

int CHalvexBase::RequestLive(ConnectCall& call, const LiveSelection& selection) {
    LiveRequest live(selection);
    _ns1__CreateLiveRequestResponse response;
    boost::mutex::scoped_lock lock(proxyMutex);
    PrepareMainProxy();
    ConnectCallMark mark(this, call.idx);
    int result = kLiveRequestFailed;
    // No reader starts once the stop request came (also during the live request).
    const int callResult = call.stop.load() ? SOAP_OK : mainProxy->CreateLiveRequest(&live.request, &response);
    if (!call.stop.load() && callResult == SOAP_OK && response.CreateLiveRequestResult != nullptr &&
        !response.CreateLiveRequestResult->empty()) {
        {
            // A reader of the connection before may still run, and reads the path as it opens.
            boost::mutex::scoped_lock pathLock(streams[call.idx].socketMutex);
            streams[call.idx].streamPath = *response.CreateLiveRequestResult;
        }
        result = StartLiveReader(call.idx);
        if (result == rc(ResultCode::Success)) ReadAudioOutputs();
    } else if (callResult != SOAP_OK) {
        FailureNote::Record("live request", DescribeSoapFailure(mainProxy->soap));
    }
    mainProxy->destroy();
    return result;
}

int CHalvexBase::StartLiveReader(unsigned idx) {
    if (StartReader(idx)) return rc(ResultCode::Success);
    FailureNote::Record("media reader", "the thread could not be started");
    return rc(ResultCode::InternalError);
}

void CHalvexBase::ReadAudioOutputs() {
    _ns1__GetAudioOutputs request;
    _ns1__GetAudioOutputsResponse outputs;
    // A failed call keeps the outputs known before.
    if (mainProxy->GetAudioOutputs(&request, &outputs) == SOAP_OK && outputs.GetAudioOutputsResult != nullptr) {
        audioOutputIds.clear();
        for (const ns1__AudioOutput* o : outputs.GetAudioOutputsResult->AudioOutput) {
            if (o != nullptr) audioOutputIds.push_back(o->id);
        }
    }
}

void CHalvexBase::StartTickThreadIfDue(bool firstStream, int result) {
    // The tick thread runs once the device has a connected stream, also when an earlier
    // attempt failed after the login (which left its stream bit behind).
    if (m_motionThreadEnabled && !m_motionThread.IsActive() && (firstStream || result == 0)) {
        m_lastFiveSecondRound = 0;
        StartMotionThread();
    }
}
