// The model classes of the driver.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

#include "driver/halvex_base.h"

// "Q7".
class CHalvexCamera : public CHalvexBase {
public:
    using CHalvexBase::CHalvexBase;
    int ForceKeyFrame(unsigned idx) override;
    // The channel id this model's matchers look for: "video." or "audio." and the first URL's form.
    std::string ChannelIdForm(const char* prefix) const;
    bool MatchVideoChannel(ns1__ChannelDetails* details) override;
    bool MatchAudioChannel(ns1__ChannelDetails* details) override;
    int AppendChannelUrl(ns1__ChannelDetails* details, std::string& out) override;
};

// "QTV/8800 Series" and "4400 Series".
class CHalvexQTV : public CHalvexBase {
public:
    using CHalvexBase::CHalvexBase;
    bool MatchVideoChannel(ns1__ChannelDetails* details) override;
    bool MatchAudioChannel(ns1__ChannelDetails* details) override;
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

    bool alarmSourcesDirty = true;
    bool switchesDirty = true;
    std::string subscriptionId;
    std::map<std::string, int> alarmSources;
    std::map<std::string, int> switchIndex;
    boost::mutex eventProxyMutex;
    DeviceServiceSoapProxy* eventProxy = nullptr;
    std::atomic<bool> eventStop{false};
    std::string talkPath;
    std::atomic<int> talkSocket{-1};
    uint32_t talkSequence = 0;
    unsigned char talkHeader[68] = {};
    boost::thread firmwareThread;
    std::vector<unsigned char> firmwareBuffer;
    std::atomic<bool> firmwareAbort{false};
    bool firmwareRawUpload = false;
};

// "Encoder".
class CHalvexAnalyticEnc : public CHalvexAnalytic {
public:
    using CHalvexAnalytic::CHalvexAnalytic;
    bool MatchVideoChannel(ns1__ChannelDetails* details) override;
};
