#include "driver/halvex_models.h"

#include <iostream>

#include "common/log.h"
#include "framework/string_time_helpers.h"
#include "webservice/DeviceServiceSoapProxy.h"

namespace {

bool HasVideo(const ns1__ChannelDetails* c) { return c->video != nullptr && !c->video->VideoDetails.empty(); }
bool HasAudio(const ns1__ChannelDetails* c) { return c->audio != nullptr && !c->audio->AudioDetails.empty(); }
bool HasData(const ns1__ChannelDetails* c) { return c->data != nullptr && !c->data->DataDetails.empty(); }

bool StartsWith(const std::string& text, const char* prefix, size_t n) { return text.compare(0, n, prefix) == 0; }

std::string ChannelItem(const std::string& source) { return "<Url source=\"" + XmlEscape(source.c_str()) + "\"/>"; }

std::string Quoted(const std::string& text) { return "\"" + halvex::LogField(text, 64) + "\""; }

}  // namespace

// ---- "Q7" ----

int CHalvexCamera::ForceKeyFrame(unsigned) { return rc(ResultCode::NotConnected); }

std::string CHalvexCamera::ChannelIdForm(const char* prefix) const {
    const std::string& url = m_urls[0].Get();
    if (url.find("IP") != std::string::npos) return std::string(prefix) + "ip-" + (url.size() > 2 ? url.substr(2) : "");
    return std::string(prefix) + "v-" + url;
}

bool CHalvexCamera::MatchVideoChannel(ns1__ChannelDetails* details) {
    if (details == nullptr || details->id != ChannelIdForm("video.")) return false;
    detailsChannelId = details->id;
    return true;
}

std::string CHalvexCamera::VideoChannelWanted() const {
    return "the id " + Quoted(ChannelIdForm("video.")) + " (from the channel setting " + Quoted(m_urls[0].Get()) + ")";
}

bool CHalvexCamera::MatchAudioChannel(ns1__ChannelDetails* details) {
    if (details == nullptr || details->id != ChannelIdForm("audio.")) return false;
    detailsChannelId = details->id;
    return true;
}

int CHalvexCamera::AppendChannelUrl(ns1__ChannelDetails* details, std::string& out) {
    if (details == nullptr || details->channelState == ns1__ChannelState__unknown) return 1;
    const std::string& id = details->id;
    std::string source;
    if (StartsWith(id, "video.ip-", 9)) {
        source = "IP" + id.substr(9);
    } else if (StartsWith(id, "video.v-", 8)) {
        source = id.substr(8);
    } else {
        return 1;
    }
    out += ChannelItem(source);
    return 0;
}

// ---- "QTV/8800 Series", "4400 Series" ----

bool CHalvexQTV::MatchVideoChannel(ns1__ChannelDetails* details) {
    if (details == nullptr || details->name != m_urls[0].Get() || !HasVideo(details)) return false;
    detailsChannelId = details->id;
    return true;
}

std::string CHalvexQTV::VideoChannelWanted() const {
    return "a channel with video named " + Quoted(m_urls[0].Get()) + " (the channel setting)";
}

bool CHalvexQTV::MatchAudioChannel(ns1__ChannelDetails* details) { return details != nullptr && HasAudio(details); }

int CHalvexQTV::AppendChannelUrl(ns1__ChannelDetails* details, std::string& out) {
    if (details == nullptr || !HasVideo(details) || details->name.empty() ||
        details->channelState == ns1__ChannelState__unknown) {
        return 1;
    }
    out += ChannelItem(details->name);
    return 0;
}

// ---- "Camera", "PTZ" ----

bool CHalvexAnalytic::MatchVideoChannel(ns1__ChannelDetails* details) { return details != nullptr && HasVideo(details); }
std::string CHalvexAnalytic::VideoChannelWanted() const { return "a channel with video (the first one)"; }

bool CHalvexAnalytic::MatchMetadataChannel(ns1__ChannelDetails* details) {
    return details != nullptr && HasData(details);
}

// ---- "Encoder" ----

bool CHalvexAnalyticEnc::MatchVideoChannel(ns1__ChannelDetails* details) {
    return CHalvexQTV::MatchVideoChannel(details);
}

std::string CHalvexAnalyticEnc::VideoChannelWanted() const { return CHalvexQTV::VideoChannelWanted(); }

CHalvexAnalytic::CHalvexAnalytic(int id, const char* user, const char* password, unsigned short signallingPort,
                                 const char* address)
    : CHalvexQTV(id, user, password, signallingPort, address) {
    m_motionThreadEnabled = true;
    firmwareThread.SetOwner(&m_life);
    m_alarmExpiry = false;
    m_auxExpiry = false;
    m_importSupported = true;
}

CHalvexAnalytic::~CHalvexAnalytic() {
    // Quit ends the tick thread and the import before deleting; a device destroyed
    // otherwise must not tick or import on (the import uses this class's clock proxy).
    StopMotionThread();
    HaltImport();
    EndRunningImport();
    DestroyEventProxy();
    talk.End(true);
    EndFirmwareUpload();
}
