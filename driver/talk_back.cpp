// Talk-back of the analytic models: an audio output stream that the device opens
// for all its audio outputs, a TCP connection of our own to it, and one packet with
// a 68-byte header per piece of audio the host hands over. Host threads only.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "driver/halvex_models.h"
#include "driver/socket_util.h"
#include "driver/talk_header.h"
#include "webservice/DeviceServiceSoapProxy.h"

namespace {

constexpr int kTalkFailed = -1;
constexpr int kConnectTimeoutMs = 5000;  // a silent address does not hold the host's thread for minutes
constexpr int kReadinessWaitMs = 5000;
constexpr int kWholeReplyMs = 10000;     // the reply as a whole, however the device spreads it
constexpr int kSendWaitMs = 10000;       // one packet, header and audio, within this
constexpr size_t kReplySize = 112;

bool SetBlocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

bool SetSendTimeout(int fd, int milliseconds) {
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// The stream's own video port, else the information page's stream port, else 80.
unsigned short TalkPort(unsigned short videoPort, const std::string& streamPort) {
    if (videoPort != 0) return videoPort;
    char* end = nullptr;
    const long v = std::strtol(streamPort.c_str(), &end, 10);
    if (end != streamPort.c_str() && v > 0 && v <= 65535) return static_cast<unsigned short>(v);
    return 80;
}

// Connects within the time-out; a stop request ends the wait.
bool ConnectWithin(int fd, const sockaddr_in& addr, const std::atomic<bool>& stop) {
    if (!SetBlocking(fd, false)) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) return false;
        if (!WaitSocketReady(fd, POLLOUT, kConnectTimeoutMs, &stop)) return false;
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
    }
    return SetBlocking(fd, true);
}

}  // namespace

int CHalvexAnalytic::TalkTurnOnOff(int value, const void* enable, void* format) {
    // Turning off does not use the stream index. A turn-on or a send in progress ends with
    // it; the socket is closed once neither uses it.
    if (enable == nullptr) {
        talk.ResetSequence();
        return talk.End(true) ? 0 : kTalkFailed;
    }
    if (value < 0 || value >= static_cast<int>(kStreamCount)) return kTalkFailed;

    std::string path;
    {
        boost::mutex::scoped_lock lock(proxyMutex);
        // The stream's stop (its Disconnect) shuts the request down, as it does Connect's.
        BeginConnectCall(static_cast<unsigned>(value));
        if (mainProxy != nullptr && !streams[value].stopRequested.load()) {
            ns1__ArrayOfString outputs;
            outputs.string = audioOutputIds;
            _ns1__CreateAudioOutputStream request;
            _ns1__CreateAudioOutputStreamResponse response;
            request.initialAudioOutputIds = &outputs;
            if (mainProxy->CreateAudioOutputStream(&request, &response) == SOAP_OK &&
                response.CreateAudioOutputStreamResult != nullptr) {
                path = *response.CreateAudioOutputStreamResult;
            }
            mainProxy->destroy();
        }
        EndConnectCall();
    }
    // A refused output stream opens nothing; the sends that follow fail.
    if (path.empty()) return 0;
    {
        boost::mutex::scoped_lock lock(talkPathMutex);
        talkPath = path;
    }
    talk.ResetSequence();
    if (format != nullptr) std::memcpy(format, halvex::talk::kTalkFormat, sizeof halvex::talk::kTalkFormat);
    return ConnectTalk(value);
}

int CHalvexAnalytic::ConnectTalk(int idx) {
    if (idx < 0 || idx >= static_cast<int>(kStreamCount)) return kTalkFailed;
    std::string path;
    {
        boost::mutex::scoped_lock lock(talkPathMutex);
        path = talkPath;
    }
    bool open = false;
    halvex::driver::TalkConnection::Use use = talk.BeginOpen(idx, &open);
    if (open) return 0;
    if (!use) return kTalkFailed;
    auto fail = [&]() {
        use.Fail();
        return kTalkFailed;
    };
    // The path goes into the request line as it stands: no blanks or control bytes.
    if (path.empty()) return fail();
    for (const char c : path) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return fail();
    }
    // The stream's stop ends the connection from here on (it is set before the stop looks
    // for a connection of the stream, which this one now is).
    if (streams[idx].stopRequested.load()) return fail();
    const std::atomic<bool>& stop = use.stop();
    const int fd = use.fd();

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(TalkPort(m_streamSettings[idx].videoPort, StreamPortText()));
    addr.sin_addr.s_addr = m_ip;
    if (!ConnectWithin(fd, addr, stop) || !SetSendTimeout(fd, 5000)) return fail();

    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + m_ipText.Get() + "\r\nX-Keep-Alive: 30\r\n\r\n";
    if (!WaitSocketReady(fd, POLLOUT, kReadinessWaitMs, &stop)) return fail();
    if (!SendAllWithin(fd, request.data(), request.size(), kReadinessWaitMs, &stop)) return fail();

    char reply[kReplySize];
    size_t got = 0;
    const auto replyEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWholeReplyMs);
    while (got < kReplySize && !stop.load()) {
        // Each wait is bounded, and so is the whole reply: a device that trickles it holds
        // the host's thread no longer.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(replyEnd - std::chrono::steady_clock::now()).count();
        if (left <= 0) return fail();
        if (!WaitSocketReady(fd, POLLIN, static_cast<int>(std::min<long>(left, kReadinessWaitMs)), &stop)) {
            if (stop.load()) break;
            return fail();
        }
        const ssize_t r = recv(fd, reply + got, kReplySize - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    if (std::string_view(reply, got).find("octet-stream") == std::string_view::npos) return fail();
    // A stop that came meanwhile has ended the connection: the turn-on fails.
    return use.Opened() ? 0 : kTalkFailed;
}

int CHalvexAnalytic::SendTalk(int, const void* data, int length) {
    // The host's own mistake leaves the connection as it is.
    if (length < 0 || (length > 0 && data == nullptr)) return kTalkFailed;
    // Keeps the socket open until this send has ended; a stop shuts it down meanwhile.
    halvex::driver::TalkConnection::Use use = talk.BeginSend();
    if (!use) return kTalkFailed;
    auto fail = [&]() {
        use.Fail();
        return kTalkFailed;
    };
    const int fd = use.fd();
    const std::atomic<bool>& stop = use.stop();
    const auto start = std::chrono::steady_clock::now();
    if (!WaitSocketReady(fd, POLLOUT, kSendWaitMs, &stop)) return fail();
    halvex::talk::BuildTalkHeader(use.NextSequence(), static_cast<uint32_t>(length), talkHeader);
    // Header and audio go out whole, or the device would read the rest as a header.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const int budget = kSendWaitMs - static_cast<int>(spent.count());
    if (!SendAllWithin(fd, talkHeader, sizeof talkHeader, budget, &stop)) return fail();
    const auto spentAll = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (length > 0 &&
        !SendAllWithin(fd, data, static_cast<size_t>(length), kSendWaitMs - static_cast<int>(spentAll.count()), &stop))
        return fail();
    return 0;
}
