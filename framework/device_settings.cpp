// Construction, address resolution and the settings of the device object.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/network_camera.h"
#include "platform/address.h"

namespace {

// Copies text into a 257-byte field when it fits (at most 255 characters), else leaves it empty.
void CopyCredential(char (&field)[257], const char* text) {
    field[0] = '\0';
    if (text == nullptr) return;
    const size_t len = strnlen(text, 256);
    if (len < 256) std::memcpy(field, text, len + 1);
}

// atoi's reading (leading blanks, optional sign, digits) without its undefined overflow.
int ParseInt(const char* text) {
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

bool IsStreamTransport(const std::string& protocol) {
    static const char* const kTransports[] = {
        "RTSP", "RTP_RTSP_TCP", "RTP/RTCP", "RTSP/RTP over HTTP",
        "RTP_UDP", "RTP_TCP", "RTP_RTSP_HTTP_TCP", "RTP_MULTICAST",
    };
    for (const char* t : kTransports) {
        if (protocol == t) return true;
    }
    return false;
}

}  // namespace

CNetworkCamera::CNetworkCamera(int id, const char* user, const char* password, unsigned short signallingPort,
                               const char* address) {
    ResetSettings();
    m_id = id;
    if (address != nullptr) {
        m_address = address;
        ResolveAddress();
    }
    m_sigPort = signallingPort;
    CopyCredential(m_user, user);
    CopyCredential(m_password, password);
}

void CNetworkCamera::ResetSettings() {
    for (auto& url : m_urls) url.Set("");
    for (auto& s : m_streamSettings) s = StreamSettings{};  // a protocol text read earlier stays readable
    for (auto& slot : m_streams) slot.reset();
    m_ip = 0;
    m_user[0] = '\0';
    m_password[0] = '\0';
    ClearCallbacks();
    m_mountingType = 1;
    m_audioChannel = 65535;
    m_videoChannelIdx = 0;
}

bool CNetworkCamera::ResolveAddress() {
    uint32_t ip = m_ip.load();
    if (!m_address.empty()) ip = halvex::platform::ResolveIPv4(m_address.c_str());
    // Readers on other threads (the media readers, an import) keep the address and the
    // text they read; the new ones are published whole.
    m_ip.store(ip);
    return m_ipText.Set(halvex::platform::FormatIPv4(ip));
}

int CNetworkCamera::GetDeviceInformation(char* text1, char* text2, char* text3, char* text4, char* text5) {
    char* const short_texts[4] = {text1, text2, text3, text4};
    for (int i = 0; i < 4; ++i) {
        if (short_texts[i] == nullptr) continue;
        const size_t n = m_deviceInfo[i].copy(short_texts[i], 99);
        short_texts[i][n] = '\0';
    }
    if (text5 != nullptr) {
        const size_t n = m_deviceInfoExtra.copy(text5, 2047);
        text5[n] = '\0';
    }
    return rc(ResultCode::Success);
}

int CNetworkCamera::SetCodec(int codec, unsigned idx) {
    if (idx < kStreamCount) m_streamSettings[idx].codec = codec;
    return rc(ResultCode::Success);
}

int CNetworkCamera::SetResolution(const char* text, unsigned idx) {
    if (idx >= kStreamCount) return rc(ResultCode::InvalidData);
    uint16_t width = kResolutionUnknown;
    uint16_t height = kResolutionUnknown;
    if (text != nullptr) {
        struct Named { const char* name; ResolutionCode code; };
        static const Named kNamed[] = {
            {"High", kResolutionHigh}, {"Full", kResolutionHigh}, {"Half", kResolutionHalf}, {"Low", kResolutionLow},
        };
        bool named = false;
        for (const Named& n : kNamed) {
            if (std::strcmp(text, n.name) == 0) {
                width = height = n.code;
                named = true;
                break;
            }
        }
        const char* x = named ? nullptr : std::strchr(text, 'x');
        if (x != nullptr) {
            // atoi stops at the 'x'; the width is read from the text's start.
            width = static_cast<uint16_t>(ParseInt(text));
            height = static_cast<uint16_t>(ParseInt(x + 1));
        }
    }
    m_streamSettings[idx].width = width;
    m_streamSettings[idx].height = height;
    return rc(ResultCode::Success);
}

int CNetworkCamera::SetProtocol(const char* text, unsigned idx) {
    if (idx >= kStreamCount) return rc(ResultCode::InvalidData);
    m_streamSettings[idx].protocol.Set(text != nullptr ? text : "");
    return rc(ResultCode::Success);
}

int CNetworkCamera::SetUrl(const char* text, unsigned idx) {
    if (idx >= kStreamCount) return rc(ResultCode::InvalidData);
    m_urls[idx].Set(text != nullptr ? text : "");
    return rc(ResultCode::Success);
}

int CNetworkCamera::SetVideoChannel(unsigned short index, const char*) {
    m_videoChannelIdx = index;
    return rc(ResultCode::Success);
}

int CNetworkCamera::SetAudioChannel(const char* text) {
    const int n = text != nullptr ? ParseInt(text) : -1;
    const int stored = m_audioChannel;  // 0..65535, so a stored 65535 never equals -1
    if (n == stored) {
        m_audioChannel = static_cast<unsigned short>(n);
        return rc(ResultCode::Success);
    }
    m_audioChannel = static_cast<unsigned short>(n);
    for (unsigned i = 0; i < kStreamCount; ++i) {
        if (m_streams[i] && IsStreamTransport(m_streamSettings[i].protocol.Get())) return rc(ResultCode::InvalidData);
    }
    return rc(ResultCode::Success);
}

int CNetworkCamera::SetAddInfo(int info, unsigned idx) {
    if (idx >= kStreamCount) return rc(ResultCode::InvalidData);
    m_streamSettings[idx].addInfo = info;
    return rc(ResultCode::Success);
}

int CNetworkCamera::SetMountingType(int type) {
    m_mountingType = type;
    return rc(ResultCode::Success);
}

void CNetworkCamera::SetMotionEnabled(int enabled) { m_motionEnabled = enabled; }
void CNetworkCamera::SetIOEnabled(int enabled) { m_ioEnabled = enabled; }

unsigned short CNetworkCamera::GetVideoPort(unsigned idx) {
    return idx < kStreamCount ? m_streamSettings[idx].videoPort : 0;
}

void CNetworkCamera::SetVideoPort(unsigned short port, unsigned idx) {
    if (idx < kStreamCount) m_streamSettings[idx].videoPort = port;
}

void CNetworkCamera::SetCapabilities(int, int flags, void* data, int) {
    m_capabilityFlags = flags;
    m_capabilityData = data;
}

void CNetworkCamera::Quit() {}

const char* CNetworkCamera::UrlText(unsigned idx) const {
    return idx < kStreamCount ? m_urls[idx].CStr() : "";
}

const char* CNetworkCamera::ProtocolText(unsigned idx) const {
    return idx < kStreamCount ? m_streamSettings[idx].protocol.CStr() : nullptr;
}
