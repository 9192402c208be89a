// Connect: the shared login, channel selection and the live request; the main
// web-service proxy; taking PTZ control for the matched channel.
#include <algorithm>
#include <iostream>
#include <optional>

#include "driver/cookie_text.h"
#include "driver/halvex_models.h"
#include "driver/login_table.h"
#include "framework/motion_thread.h"
#include "platform/win_time.h"
#include "webservice/DeviceServiceSoapProxy.h"

namespace {

#ifdef HALVEX_LARGE_STACKS
constexpr size_t kReaderStackSize = 8u * 1024u * 1024u;
#else
constexpr size_t kReaderStackSize = 64u * 1024u;
#endif

// Connect's answer when the device refused the live request.
constexpr int kLiveRequestFailed = rc(ResultCode::CameraError);

// The mask of resolution-class bits that the stream's "Remote Encoder Tag" asks for.
int ResolutionMask(int addInfo) {
    switch (addInfo) {
        case 0: return 4;
        case 1: return 2;
        case 2: return 1;
        case 3: return 0;
        default: return 7;
    }
}

bool Fits(int hint, int mask) { return mask == 0 ? hint == 0 : (hint & mask) != 0; }

// Sets the state of a key's entry (inserting it when another object's refusal erased it).
void SetLoginState(const std::string& key, const std::string& state) {
    boost::mutex::scoped_lock lock(LoginTableMutex());
    auto& table = LoginTable();
    auto it = table.find(key);
    if (it == table.end()) {
        table[key] = LoginEntry{state, 1};
    } else {
        it->second.state = state;
    }
}

// Connect's answer when the stream's stop request (the host's disconnect) ended it.
constexpr int kStoppedByRequest = rc(ResultCode::NotConnected);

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

// What the live request asks for, copied out of the reply before its data is released.
struct Selection {
    std::string videoMediaId, videoSourceId;
    std::string audioMediaId, audioSourceId;
    std::string metaMediaId, metaSourceId;
};

}  // namespace

void CHalvexBase::EnsureMainProxy(const std::string& ipText, const std::string& portText) {
    boost::mutex::scoped_lock lock(proxyMutex);
    if (mainProxy != nullptr) return;
    mainProxy = new DeviceServiceSoapProxy();
    mainProxy->soap->recv_timeout = 8;
    mainProxy->soap->send_timeout = 8;
    mainProxy->soap->connect_timeout = 10;
    // The receive time-out counts silence only; a device trickling bytes is ended by the total.
    mainProxy->soap->transfer_timeout = 30;
    endpointText = "https://" + ipText + portText + "/device_ws/";
    mainProxy->soap_endpoint = endpointText.c_str();
}

void CHalvexBase::PrepareMainProxy() {
    // The engine's transport keeps verifying TLS against the trust store on every call.
    soap_free_cookies(mainProxy->soap);
    if (!sessionCookie.empty()) soap_getcookies(mainProxy->soap, sessionCookie.c_str());
}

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
    if (ptzDomeId.empty()) FetchPtzDomeId();
    if (ptzDomeId.empty()) return false;
    boost::mutex::scoped_lock lock(proxyMutex);
    if (mainProxy == nullptr) return false;
    std::optional<ConnectCallMark> mark;
    if (connectIdx >= 0 && connectIdx < static_cast<int>(kStreamCount)) {
        mark.emplace(this, static_cast<unsigned>(connectIdx));
        if (stopRequested[connectIdx].load()) return false;
    }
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
    if (idx >= kStreamCount) return rc(ResultCode::InvalidData);
    CurlHandleGuard handle;
    if (!handle) return rc(ResultCode::InternalError);
    if (ResolveAddress()) UpdateData();

    const bool first = m_connectedStreams.load() == 0 && m_motionThreadEnabled;
    m_connectedStreams |= 1u << idx;

    const std::string key = LoginKey();
    // Whatever ran on this index before stops first.
    SetToDisconnect(idx);
    StopStream(idx);
    // A stop request from before this call is done with; one from now on (the host's
    // disconnect sets it without the device mutex) ends this call between its steps and
    // wakes its requests.
    stopRequested[idx] = false;
    const std::atomic<bool>& stop = stopRequested[idx];
    CurlStopScope curlStop(&stop);
    // Whether the entry holds this call's cookie: a stored one, or a fresh login once the
    // channel list accepted it. An unshared login is given back when the call stops.
    bool shared = false;
    auto stopped = [&]() {
        if (!shared) {
            SetLoginState(key, "");
            sessionCookie.clear();
        }
        // The stream carries nothing, so it does not keep the audio and metadata either.
        if (auxStreamIndex == static_cast<int>(idx)) auxStreamIndex = -1;
        LogLine("connect " + m_ipText + " stream " + std::to_string(idx) + ": stopped by a disconnect request");
        return kStoppedByRequest;
    };

    if (key != joinedKey_) {
        // The address resolved differently: this object now counts under its new key.
        LeaveLoginTable(joinedKey_);
        JoinLoginTable(key);
        joinedKey_ = key;
    }
    {
        boost::mutex::scoped_lock lock(LoginTableMutex());
        auto& table = LoginTable();
        auto it = table.find(key);
        if (it != table.end() && it->second.state == kLoginWrongUserPass) {
            // A refusal is reported once, then forgotten. The entry keeps its count, so the
            // objects that share it stay counted.
            it->second.state.clear();
            return rc(ResultCode::WrongCredentials);
        }
        if (it != table.end()) {
            sessionCookie = it->second.state;
            if (sessionCookie.empty()) it->second.state = kLoginConnecting;
        } else {
            table[key] = LoginEntry{kLoginConnecting, 1};
            sessionCookie.clear();
        }
    }
    if (sessionCookie == kLoginConnecting) {
        // Another object of this login logs in now; spread the retries.
        SleepUnlessStopped((static_cast<uint32_t>(m_id) % 10u) * 200u, stop);
        return rc(ResultCode::ConnectingOtherChannel);
    }

    CurlSlist cookies;
    if (!sessionCookie.empty()) {
        int deviceId = -1;
        bool registered = false;
        std::string server;
        shared = true;
        ReadInfoPage(handle.get(), &deviceId, &server, &registered);
        if (stop.load()) return stopped();
    } else {
        LoginOutcome login = RunLoginSequence(handle.get());
        const bool refused = login.result == rc(ResultCode::WrongCredentials) ||
                             login.result == rc(ResultCode::WrongZrqCredentials);
        // A refusal is still remembered; a login made meanwhile is not used (the device
        // ends its session on its own).
        if (stop.load() && !refused) return stopped();
        if (!login.cookies) {
            int result = login.result;
            if (login.serverWithoutDeviceId) {
                // Nothing was connected: that is not a success.
                LogLine("connect " + m_ipText + ": an enterprise server is named but the device reports no device id");
                result = rc(ResultCode::ZrqCommunicationError);
            } else if (result == 0) {
                result = rc(ResultCode::CommunicationError);
            }
            SetLoginState(key, refused ? kLoginWrongUserPass : "");
            sessionCookie.clear();
            return result;
        }
        cookies = std::move(login.cookies);
        sessionCookie = CookieText(FirstCookieLine(cookies.get()));
    }

    EnsureMainProxy(m_ipText, HttpsPortText());

    int result = rc(ResultCode::InvalidData);
    bool matched = false;
    bool interrupted = false;
    Selection sel;
    {
        boost::mutex::scoped_lock lock(proxyMutex);
        PrepareMainProxy();
        ConnectCallMark mark(this, idx);
        _ns1__GetAllChannelDetails request;
        _ns1__GetAllChannelDetailsResponse response;
        const int callResult = stop.load() ? SOAP_OK : mainProxy->GetAllChannelDetails(&request, &response);
        if (stop.load()) {
            // A call ended by the stop request says nothing about the cookie.
            interrupted = true;
        } else if (callResult != SOAP_OK) {
            SetLoginState(key, "");
            sessionCookie.clear();
        } else {
            SetLoginState(key, sessionCookie);
            shared = true;
            std::vector<ns1__ChannelDetails*> channels;
            if (response.GetAllChannelDetailsResult != nullptr) {
                for (ns1__ChannelDetails* c : response.GetAllChannelDetailsResult->ChannelDetails) {
                    if (c != nullptr) channels.push_back(c);
                }
            }
            ns1__ChannelDetails* channel = nullptr;
            for (ns1__ChannelDetails* c : channels) {
                if (MatchVideoChannel(c)) {
                    channel = c;
                    break;
                }
            }
            // The first stream whose class fits, else the largest class; a channel without any
            // video stream cannot be asked for video.
            const ns1__VideoDetails* chosen = nullptr;
            if (channel != nullptr) {
                const int mask = ResolutionMask(m_streamSettings[idx].addInfo);
                const ns1__VideoDetails* largest = nullptr;
                if (channel->video != nullptr) {
                    for (const ns1__VideoDetails* v : channel->video->VideoDetails) {
                        if (v == nullptr) continue;
                        if (chosen == nullptr && Fits(v->resolutionHint, mask)) chosen = v;
                        if (largest == nullptr || v->resolutionHint > largest->resolutionHint) largest = v;
                    }
                }
                if (chosen == nullptr) chosen = largest;
                if (chosen == nullptr) {
                    LogLine("connect " + m_ipText + ": channel " + channel->id + " has no video stream");
                    channel = nullptr;
                }
            }
            if (channel != nullptr) {
                matched = true;
                sel.videoMediaId = channel->id;
                videoChannelId = channel->id;
                liveVideoMediaId = channel->id;
                sel.videoSourceId = chosen->encoderId;
                videoEncoderId = sel.videoSourceId;
                ptzDomeId = channel->ptzDomeId;
                if (auxStreamIndex == -1) auxStreamIndex = static_cast<int>(idx);
                if (channel->assocIds != nullptr && auxStreamIndex == static_cast<int>(idx)) {
                    for (const std::string& assoc : channel->assocIds->string) {
                        for (ns1__ChannelDetails* c : channels) {
                            if (c->id != assoc) continue;
                            if (MatchAudioChannel(c)) {
                                sel.audioMediaId = c->id;
                                if (c->audio != nullptr && !c->audio->AudioDetails.empty() &&
                                    c->audio->AudioDetails.front() != nullptr) {
                                    sel.audioSourceId = c->audio->AudioDetails.front()->encoderId;
                                }
                            }
                            if (MatchMetadataChannel(c)) {
                                sel.metaMediaId = c->id;
                                if (c->data != nullptr) {
                                    for (const ns1__DataDetails* d : c->data->DataDetails) {
                                        if (d != nullptr && d->codec == "ov3") sel.metaSourceId = d->encoderId;
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        mainProxy->destroy();
    }
    if (interrupted || stop.load()) return stopped();

    if (matched && !ptzDomeId.empty()) PTZTakeControl(static_cast<int>(idx));
    if (stop.load()) return stopped();

    if (!matched) {
        // A login that matched no channel is given back; no request runs under the table lock.
        SetLoginState(LoginKey(), "");
        Logout(cookies.get(), false);
        result = rc(ResultCode::InvalidData);
    } else {
        _ns1__CreateLiveRequest request;
        _ns1__CreateLiveRequestResponse response;
        ns1__ArrayOfRequestStream streams;
        ns1__RequestStream video, audio, meta;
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

        boost::mutex::scoped_lock lock(proxyMutex);
        PrepareMainProxy();
        ConnectCallMark mark(this, idx);
        result = kLiveRequestFailed;
        // No reader starts once the stop request came (also during the live request).
        if (!stop.load() && mainProxy->CreateLiveRequest(&request, &response) == SOAP_OK && !stop.load() &&
            response.CreateLiveRequestResult != nullptr && !response.CreateLiveRequestResult->empty()) {
            streamPaths[idx] = *response.CreateLiveRequestResult;
            try {
                boost::thread::attributes attrs;
                attrs.set_stack_size(kReaderStackSize);
                streamThreads[idx] = boost::thread(attrs, [this, idx] { LiveStreamThread(idx); });
                result = rc(ResultCode::Success);
            } catch (const std::exception&) {
                LogLine("connect " + m_ipText + ": the media reader could not be started");
                result = rc(ResultCode::InternalError);
            }
            _ns1__GetAudioOutputs outputsRequest;
            _ns1__GetAudioOutputsResponse outputs;
            if (result == 0 && mainProxy->GetAudioOutputs(&outputsRequest, &outputs) == SOAP_OK &&
                outputs.GetAudioOutputsResult != nullptr) {
                audioOutputIds.clear();
                for (const ns1__AudioOutput* o : outputs.GetAudioOutputsResult->AudioOutput) {
                    if (o != nullptr) audioOutputIds.push_back(o->id);
                }
            }
        }
        mainProxy->destroy();
    }
    if (stop.load()) {
        // The reader, if it started, has seen the request too; it ends and is joined here.
        StopStream(idx);
        return stopped();
    }

    // The tick thread runs once the device has a connected stream, also when an earlier
    // attempt failed after the login (which left its stream bit behind).
    if (m_motionThreadEnabled && m_motionThread.load() == nullptr && (first || result == 0)) {
        m_lastFiveSecondRound = 0;
        m_motionThread = new CNCMotionThread(this);
    }
    return result;
}
