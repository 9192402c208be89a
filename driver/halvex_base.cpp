#include "driver/halvex_base.h"

#include <cstring>

#include "common/log.h"
#include "driver/device_proxy.h"
#include "driver/login_table.h"
#include "driver/socket_util.h"
#include "webservice/DeviceServiceSoapProxy.h"

CHalvexBase::CHalvexBase(int id, const char* user, const char* password, unsigned short signallingPort,
                         const char* address)
    : CNetworkCamera(id, user, password, signallingPort, address) {
    // "name:suffix": the suffix selects local login ("localAuth") or names an enterprise server.
    if (char* colon = std::strchr(m_user, ':')) {
        userSuffix = colon + 1;
        *colon = '\0';
    }
    joinedKey_ = LoginKey();
    LoginTable::Shared().Join(joinedKey_);
    m_motionThreadEnabled = false;
    for (StreamState& stream : streams) stream.reader.SetOwner(&m_life);
}

CHalvexBase::~CHalvexBase() {
    // Threads still running would call into this object while it goes away. (Quit has
    // ended the host's calls already; this covers an object deleted another way.)
    hostCalls_.StopForGood();
    hostCalls_.WaitUntilNone();
    StopMotionThread();
    EndRunningImport();
    for (unsigned i = 0; i < kStreamCount; ++i) streams[i].stopRequested = true;
    for (unsigned i = 0; i < kStreamCount; ++i) {
        StopStream(i);
        streams[i].reader.Stop();  // the reader closes its live socket as it ends
        CloseStreamSocket(i, true);
    }
    // The entry is left under the key it was joined with, so a changed address cannot
    // release another device's login.
    LoginTable::Shared().Leave(joinedKey_);
    DestroyMainProxy();
}

std::string CHalvexBase::LoginKey() const {
    return MakeLoginKey(m_user, m_password, m_ip, m_sigPort, userSuffix);
}

// The host's error-log callback has no fixed argument list, so it is never called:
// the driver's few lines go to standard output. They never hold a credential.
void CHalvexBase::LogLine(const std::string& text) { halvex::LogLine("halvex: " + text); }

void CHalvexBase::GiveBackStoppedLogin(const std::string& ipText, const curl_slist* cookies) {
    constexpr CurlTimeouts kGiveBackTimeouts{1, 1, 500};
    CurlStopScope noStop(nullptr);
    LogoutAt(ipText, cookies, false, kGiveBackTimeouts);
}

void CHalvexBase::StopStream(unsigned idx) {
    if (idx >= kStreamCount) return;
    // Shut the live socket down so a blocked reader returns; the reader closes it as it
    // ends. It is joined by JoinStoppedThreads, outside the device mutex (a host callback
    // of the reader may be waiting for that mutex).
    WakeLiveSocket(idx);
    streams[idx].restartDue = false;  // before the request: a reader that is ending ends
    streams[idx].reader.RequestStop();
}

void CHalvexBase::JoinStoppedThreads() {
    for (StreamState& stream : streams) stream.reader.JoinIfStopped();
    CNetworkCamera::JoinStoppedThreads();
}

void CHalvexBase::RequestStopAll() {
    hostCalls_.StopForGood();
    for (unsigned i = 0; i < kStreamCount; ++i) {
        RequestStreamStop(i);
        EndExportConnection(i);
    }
    CNetworkCamera::RequestStopAll();
}

void CHalvexBase::Quit() {
    // No host call may run on the object once the host lets it go.
    hostCalls_.StopForGood();
    hostCalls_.WaitUntilNone();
    CNetworkCamera::Quit();
}

void CHalvexBase::SetToDisconnect(unsigned idx) {
    // The host's stop ends a channel list in progress too: it runs without the device
    // mutex, so nothing else would hold it back.
    hostCalls_.StopAll(true);
    RequestStreamStop(idx);
    // Imports export on stream index 0: stopping that stream ends the import running now
    // (its next step fails at once), never one started later.
    if (idx == 0) WakeImport(HaltRunningImport());
}

void CHalvexBase::DeviceSetToDisconnect() {
    // Every call of the host in progress on the device ends (PTZ, switches, transfers);
    // calls made afterwards run again.
    hostCalls_.StopAll();
    CNetworkCamera::DeviceSetToDisconnect();
}

void CHalvexBase::RequestStreamStop(unsigned idx) {
    if (idx >= kStreamCount) return;
    // Set without the device mutex, so a Connect of this stream in progress sees it
    // between its steps; the reader is woken and asked to stop at once (a Connect clears
    // the stream's request, never the reader's own).
    streams[idx].stopRequested = true;
    StopStream(idx);
    // A web-service call of that Connect is woken at once (also one that is only being
    // started); its own thread closes the connection.
    connectCall_.Wake(static_cast<int>(idx));
}

void CHalvexBase::BeginConnectCall(unsigned idx) { connectCall_.Begin(mainProxy, static_cast<int>(idx)); }

void CHalvexBase::EndConnectCall() { connectCall_.End(); }

int CHalvexBase::Disconnect(unsigned idx) {
    if (idx >= kStreamCount) return rc(ResultCode::InvalidData);
    if (static_cast<int>(idx) == auxStreamIndex) auxStreamIndex = -1;
    // Stops the stream's reader too (RequestStreamStop), and for stream 0 the import running
    // now and its export connection (an export step in progress ends and closes it itself).
    SetToDisconnect(idx);
    return CNetworkCamera::Disconnect(idx);
}

int CHalvexBase::SetVideoChannel(unsigned short, const char* name) {
    if (name == nullptr) return rc(ResultCode::InvalidData);
    m_urls[0].Set(name);
    return rc(ResultCode::Success);
}

int CHalvexBase::UpdateData() { return CNetworkCamera::UpdateData(); }

bool CHalvexBase::MatchMetadataChannel(ns1__ChannelDetails*) { return false; }

std::string CHalvexBase::VideoChannelWanted() const { return "the stream's channel setting"; }
