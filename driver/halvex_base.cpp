#include "driver/halvex_base.h"

#include <cstring>
#include <iostream>

#include "driver/login_table.h"
#include "driver/socket_util.h"

CHalvexBase::CHalvexBase(int id, const char* user, const char* password, unsigned short signallingPort,
                         const char* address)
    : CNetworkCamera(id, user, password, signallingPort, address) {
    for (unsigned i = 0; i < kStreamCount; ++i) {
        liveSockets[i] = -1;
        exportSockets[i] = -1;
        streamConnected[i] = false;
        exportConnected[i] = false;
        stopRequested[i] = false;
    }
    // "name:suffix": the suffix selects local login ("localAuth") or names an enterprise server.
    if (char* colon = std::strchr(m_user, ':')) {
        userSuffix = colon + 1;
        *colon = '\0';
    }
    joinedKey_ = LoginKey();
    JoinLoginTable(joinedKey_);
    m_motionThreadEnabled = false;
}

CHalvexBase::~CHalvexBase() {
    for (unsigned i = 0; i < kStreamCount; ++i) stopRequested[i] = true;
    for (unsigned i = 0; i < kStreamCount; ++i) StopStream(i);
    LeaveLoginTable(joinedKey_);
    boost::mutex::scoped_lock lock(proxyMutex);
    // The proxy type is completed by the web-service client; nothing creates one yet.
    mainProxy = nullptr;
}

std::string CHalvexBase::LoginKey() const {
    return MakeLoginKey(m_user, m_password, m_ip, m_sigPort, userSuffix);
}

void CHalvexBase::StopStream(unsigned idx) {
    if (idx >= kStreamCount) return;
    WakeSocket(liveSockets[idx]);
    WakeSocket(exportSockets[idx]);
    if (streamThreads[idx].joinable()) {
        try {
            streamThreads[idx].join();
        } catch (...) {
            std::cout << "NC-HalvexCam join exception" << std::endl;
        }
    }
    // The reader has ended: nothing else can use these descriptors now.
    CloseSocket(liveSockets[idx]);
    CloseSocket(exportSockets[idx]);
}

void CHalvexBase::SetToDisconnect(unsigned idx) {
    if (idx < kStreamCount) stopRequested[idx] = true;
}

int CHalvexBase::Disconnect(unsigned idx) {
    if (static_cast<int>(idx) == auxStreamIndex) auxStreamIndex = -1;
    SetToDisconnect(idx);
    StopStream(idx);
    return CNetworkCamera::Disconnect(idx);
}

int CHalvexBase::IsConnected(unsigned idx) {
    return idx < kStreamCount && streamConnected[idx] ? 1 : 0;
}

int CHalvexBase::SetVideoChannel(unsigned short, const char* name) {
    if (name == nullptr) return rc(ResultCode::InvalidData);
    m_urls[0] = name;
    return rc(ResultCode::Success);
}

int CHalvexBase::UpdateData() { return CNetworkCamera::UpdateData(); }

int CHalvexBase::MapAudioCodec(const char*) { return 0xffff; }
bool CHalvexBase::MatchMetadataChannel(ns1__ChannelDetails*) { return false; }
int CHalvexBase::SendPtzMove() { return rc(ResultCode::NotImplemented); }
int CHalvexBase::Logout(const std::string&, bool) { return rc(ResultCode::Success); }
