#include "driver/halvex_models.h"

#include <iostream>

#include "driver/socket_util.h"

int CHalvexCamera::ForceKeyFrame(unsigned) { return rc(ResultCode::NotConnected); }

// Channel matching arrives with channel discovery; until then no channel matches.
bool CHalvexCamera::MatchVideoChannel(ns1__ChannelDetails*) { return false; }
bool CHalvexCamera::MatchAudioChannel(ns1__ChannelDetails*) { return false; }
void CHalvexCamera::AppendChannelUrl(ns1__ChannelDetails*, std::string&) {}
bool CHalvexQTV::MatchVideoChannel(ns1__ChannelDetails*) { return false; }
bool CHalvexQTV::MatchAudioChannel(ns1__ChannelDetails*) { return false; }
void CHalvexQTV::AppendChannelUrl(ns1__ChannelDetails*, std::string&) {}
bool CHalvexAnalytic::MatchVideoChannel(ns1__ChannelDetails*) { return false; }
bool CHalvexAnalytic::MatchMetadataChannel(ns1__ChannelDetails*) { return false; }
bool CHalvexAnalyticEnc::MatchVideoChannel(ns1__ChannelDetails*) { return false; }

CHalvexAnalytic::CHalvexAnalytic(int id, const char* user, const char* password, unsigned short signallingPort,
                                 const char* address)
    : CHalvexQTV(id, user, password, signallingPort, address) {
    m_motionThreadEnabled = true;
    m_alarmExpiry = false;
    m_auxExpiry = false;
    m_importSupported = true;
}

CHalvexAnalytic::~CHalvexAnalytic() {
    {
        boost::mutex::scoped_lock lock(eventProxyMutex);
        eventProxy = nullptr;
    }
    CloseSocket(talkSocket);
    firmwareAbort = true;
    if (firmwareThread.joinable()) {
        try {
            firmwareThread.join();
        } catch (...) {
            std::cout << "NC-HalvexCam join exception" << std::endl;
        }
    }
}
