// Firmware upgrade: the manufacturer probe, the hand-over of the image's pieces and the
// upload thread that streams them to the device in one POST.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "driver/curl_util.h"
#include "driver/firmware_status.h"
#include "driver/firmware_upgrade.h"
#include "driver/halvex_models.h"
#include "driver/host_call_registry.h"
#include "driver/multipart_head.h"
#include "framework/string_time_helpers.h"
#include "framework/thread_stacks.h"

namespace {

constexpr CurlTimeouts kProbeTimeouts{5, 5};
// The upload has no overall limit: the low-speed limit ends a stalled one.
constexpr long kUploadConnectSeconds = 10;

std::string ProbeUrl(const std::string& ipText, unsigned short port) {
    char withIp[300];
    char url[320];
    const std::string portText = port == 0 ? std::string() : ":" + std::to_string(port);
    if (!ReplaceAll("http://<IP><PORT>/info", "<IP>", ipText.c_str(), withIp, sizeof withIp) ||
        !ReplaceAll(withIp, "<PORT>", portText.c_str(), url, sizeof url)) {
        return std::string();
    }
    return url;
}

void Wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// How often a wait for a piece looks at the upload thread's stop request, which does
// not wake it.
constexpr std::chrono::milliseconds kStopCheck{50};

// The upload is to end: an abort request (or the destructor), or its thread's stop.
bool UploadEnding(const CHalvexAnalytic& owner) {
    return owner.firmwareAbort.load() || owner.firmwareThread.StopRequested();
}

// libcurl's progress callback of the upload: also ends a transfer that is stuck sending,
// within about a second.
int UploadProgress(void* owner, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return UploadEnding(*static_cast<const CHalvexAnalytic*>(owner)) ? 1 : 0;
}

// How much of the body libcurl had written to the connection when the device's reply
// began: at its last status line (an interim 1xx reply is followed by the final one).
struct ReplyArrival {
    CURL* handle = nullptr;
    curl_off_t written = -1;  // -1: no status line arrived
};

size_t NoteReplyArrival(char* data, size_t size, size_t count, void* user) {
    const size_t n = size * count;
    auto& arrival = *static_cast<ReplyArrival*>(user);
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        curl_off_t written = 0;
        if (curl_easy_getinfo(arrival.handle, CURLINFO_SIZE_UPLOAD_T, &written) != CURLE_OK) written = 0;
        arrival.written = written;
    }
    return n;
}

bool AppendHeaders(CurlSlist& headers, bool rawForm) {
    for (const char* line :
         {"Accept: */*", rawForm ? "Content-Type: application/octet-stream;" : kFirmwareFormContentType, "Expect:"}) {
        curl_slist* longer = curl_slist_append(headers.get(), line);
        if (longer == nullptr) return false;
        headers.release();
        headers.reset(longer);
    }
    return true;
}

}  // namespace

size_t FirmwareReadCallback(char* buffer, size_t size, size_t count, void* state) {
    auto& s = *static_cast<FirmwareUploadState*>(state);
    CHalvexAnalytic& owner = *s.owner;
    const size_t n = size * count;
    if (n == 0 || UploadEnding(owner)) return CURL_READFUNC_ABORT;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (s.available == 0) {
        if (s.lastPieceIn) return 0;  // the body is complete
        const uint64_t seen = s.handovers;
        lock.unlock();
        // The host answers with FirmwareUpgrade and the next piece, inside this call or later.
        const auto cb = owner.m_fwUploadClbk.Get();
        if (cb.fn != nullptr) cb.fn(cb.ctxB, 0, cb.ctxA);
        if (UploadEnding(owner)) return CURL_READFUNC_ABORT;
        lock.lock();
        const auto ready = [&] { return s.handovers != seen || UploadEnding(owner); };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(s.stallSeconds);
        while (!s.handedOver.wait_for(lock, kStopCheck, ready) && std::chrono::steady_clock::now() < deadline) {
        }
        if (UploadEnding(owner)) return CURL_READFUNC_ABORT;
        if (s.handovers == seen) {
            s.stalled = true;
            return CURL_READFUNC_ABORT;
        }
    }
    const size_t chunk = std::min(s.available, n);
    std::memcpy(buffer, owner.firmwareBuffer.data() + s.readPos, chunk);
    s.readPos += chunk;
    s.available -= chunk;
    return chunk;
}

bool CHalvexAnalytic::ProbeManufacturer() {
    CurlHandleGuard handle;
    if (!handle) return false;
    const std::string url = ProbeUrl(m_ipText.Get(), m_sigPort);
    if (url.empty()) return false;
    CurlBody body;
    CurlPrepare(handle.get(), url, &body, kProbeTimeouts, TlsSessions());
    return CurlPerform(handle.get()) == CURLE_OK && body.text.find("system.details.manufacturer") != std::string::npos;
}

int CHalvexAnalytic::FirmwareUpgrade(const void* piece, int pieceLength, int imageSize, int lastPiece,
                                     int continuation) {
    const auto* bytes = static_cast<const unsigned char*>(piece);
    const bool last = lastPiece != 0;
    if (bytes == nullptr && last) {
        AbortFirmwareUpload();
        return rc(ResultCode::Success);
    }
    const size_t length = (bytes == nullptr || pieceLength < 0) ? 0 : static_cast<size_t>(pieceLength);
    return continuation == 0 ? StartFirmwareUpload(bytes, length, imageSize, last)
                             : HandOverFirmwarePiece(bytes, length, imageSize, last);
}

int CHalvexAnalytic::StartFirmwareUpload(const unsigned char* piece, size_t length, int imageSize, bool last) {
    FirmwareUploadState& s = firmwareUpload;
    const uint64_t image = imageSize < 0 ? 0 : static_cast<uint64_t>(imageSize);
    {
        // Claimed here, so of two first pieces at once only one starts an upload, and
        // every piece and abort from now on belongs to this one.
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.active) {
            LogLine("firmware upgrade refused: an upload of this device is still running");
            return rc(ResultCode::TooManyClients);
        }
        s.active = true;
        firmwareAbort = false;
        firmwareBuffer.assign(piece, piece + length);  // the head goes before it once the probe has chosen the form
        s.readPos = 0;
        s.available = 0;
        s.lastPieceIn = last;
        s.formKnown = false;
        s.curl = nullptr;
        s.status = 0;
        s.owner = this;
        s.stalled = false;
        s.handovers = 0;
        s.imageSize = image;
        s.imageReceived = length;
        s.tail.clear();
    }
    if (imageSize < 0 || length > image || (last && length != image)) {
        LogLine("firmware upgrade: the first piece does not fit the announced image size");
        FinishFirmwareUpload(kFirmwareSetupFailed, true);
        return rc(ResultCode::Success);
    }
    if (firmwareThread.OnThisThread()) {
        // Asked from inside the final report of the upload before: its thread is still ours.
        LogLine("firmware upgrade: no upload thread can start from inside the upload's own callback");
        FinishFirmwareUpload(kFirmwareSetupFailed, true);
        return rc(ResultCode::Success);
    }
    firmwareThread.Join();  // an earlier upload that has made its final report

    bool raw = false;
    bool probeStopped = false;
    {
        // A host call: a device stop ends the probe, and so does an abort of this upload.
        halvex::driver::HostCallScope probe(hostCalls_);
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (firmwareAbort) probe.call().stop = true;
            s.probe = &probe.call();
        }
        raw = ProbeManufacturer();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.probe = nullptr;
        probeStopped = probe.stopped();
    }
    const std::string head = raw ? std::string() : FirmwareMultipartHead(m_sigPort);
    const std::string tail = raw ? std::string() : FirmwareMultipartTail();
    bool aborted = false;
    {
        // Pieces handed over during the probe are in the buffer already.
        std::lock_guard<std::mutex> lock(s.mutex);
        firmwareRawUpload = raw;
        firmwareBuffer.insert(firmwareBuffer.begin(), head.begin(), head.end());
        if (s.lastPieceIn) firmwareBuffer.insert(firmwareBuffer.end(), tail.begin(), tail.end());
        s.formKnown = true;
        s.readPos = 0;
        s.available = firmwareBuffer.size();
        s.bodySize = head.size() + image + tail.size();
        s.rawForm = raw;
        s.tail = tail;
        if (raw) {
            s.url = "https://" + m_ipText.Get() + "/device/upgrade";
        } else {
            s.url = std::string(m_sigPort == kPlainHttpSignallingPort ? "http://" : "https://") + m_ipText.Get() +
                    "/setup/upgrade.cgi";
        }
        s.user = m_user;
        s.password = m_password;
        s.stallSeconds = firmwareStallSeconds > 0 ? firmwareStallSeconds : 1;
        // A stopped probe has not chosen the form: the upload does not go ahead on a guess.
        aborted = firmwareAbort || probeStopped;
    }
    if (aborted) {
        // Aborted during the probe: nothing has gone to the device.
        FinishFirmwareUpload(CURLE_ABORTED_BY_CALLBACK, true);
    } else if (!firmwareThread.Start("firmware upload", [this] { FirmwareUploadThread(); },
                                     halvex::framework::kWorkerStackSize)) {
        FinishFirmwareUpload(kFirmwareSetupFailed, true);
    }
    return rc(ResultCode::Success);
}

int CHalvexAnalytic::HandOverFirmwarePiece(const unsigned char* piece, size_t length, int imageSize, bool last) {
    FirmwareUploadState& s = firmwareUpload;
    bool mismatch = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.active || s.lastPieceIn) {
            LogLine("firmware piece refused: no upload of this device waits for one");
            return rc(ResultCode::InvalidData);
        }
        if (imageSize < 0 || static_cast<uint64_t>(imageSize) != s.imageSize) {
            // A piece of another image (a refused second upgrade) never joins this one.
            LogLine("firmware piece refused: it belongs to an image of another size than the running upload's");
            return rc(ResultCode::InvalidData);
        }
        const uint64_t received = s.imageReceived + length;
        mismatch = received > s.imageSize || (last && received != s.imageSize);
        if (!mismatch) {
            // Keep what is not sent yet (a host may hand over before it is asked).
            firmwareBuffer.erase(firmwareBuffer.begin(), firmwareBuffer.begin() + static_cast<long>(s.readPos));
            s.readPos = 0;
            firmwareBuffer.insert(firmwareBuffer.end(), piece, piece + length);
            // During the probe the tail waits for the form to be known.
            if (last && s.formKnown) firmwareBuffer.insert(firmwareBuffer.end(), s.tail.begin(), s.tail.end());
            s.available = firmwareBuffer.size();
            s.lastPieceIn = last;
            s.imageReceived = received;
            ++s.handovers;
        }
    }
    if (mismatch) {
        LogLine("firmware upgrade aborted: the pieces do not add up to the announced image size");
        AbortFirmwareUpload();
        return rc(ResultCode::InvalidData);
    }
    firmwareUpload.handedOver.notify_all();
    return rc(ResultCode::Success);
}

void CHalvexAnalytic::AbortFirmwareUpload() {
    {
        std::lock_guard<std::mutex> lock(firmwareUpload.mutex);
        firmwareAbort = true;
        if (firmwareUpload.probe != nullptr) firmwareUpload.probe->stop = true;
    }
    firmwareUpload.handedOver.notify_all();
}

void CHalvexAnalytic::EndFirmwareUpload() {
    AbortFirmwareUpload();
    if (!firmwareThread.OnThisThread()) firmwareThread.Join();
}

void CHalvexAnalytic::FinishFirmwareUpload(int status, bool report) {
    {
        std::lock_guard<std::mutex> lock(firmwareUpload.mutex);
        firmwareUpload.status = status;
        firmwareUpload.active = false;
        firmwareUpload.curl = nullptr;
        Wipe(firmwareUpload.password);
        firmwareBuffer.clear();
        firmwareBuffer.shrink_to_fit();
    }
    if (!report) return;
    const auto cb = m_fwUploadClbk.Get();
    if (cb.fn != nullptr) cb.fn(cb.ctxB, status, cb.ctxA);
}

void CHalvexAnalytic::FirmwareUploadThread() {
    FirmwareUploadState& s = firmwareUpload;
    std::string url, user, password;
    uint64_t bodySize = 0;
    long stallSeconds = 60;
    bool rawForm = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        url = s.url;
        user = s.user;
        password = s.password;
        Wipe(s.password);
        bodySize = s.bodySize;
        stallSeconds = s.stallSeconds;
        rawForm = s.rawForm;
    }
    int status = kFirmwareSetupFailed;
    CurlHandleGuard handle;
    CurlSlist headers;
    if (handle && AppendHeaders(headers, rawForm)) {
        if (UploadEnding(*this)) {
            status = CURLE_ABORTED_BY_CALLBACK;  // ended before anything went to the device
        } else {
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                s.curl = handle.get();
            }
            CURL* h = handle.get();
            CurlBody reply;
            // An abort (also a device stop's) ends the transfer within about 50 ms, also
            // while it waits for the device's answer.
            CurlStopScope abortScope(&firmwareAbort);
            CurlPrepare(h, url, &reply, CurlTimeouts{kUploadConnectSeconds, 0}, TlsSessions());
            CurlBasicAuth(h, user.c_str(), password.c_str());
            CurlCookieEngine(h);
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_READFUNCTION, &FirmwareReadCallback);
            curl_easy_setopt(h, CURLOPT_READDATA, &s);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize));
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stallSeconds);
            curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &UploadProgress);
            curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
            curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
            ReplyArrival arrival{h};
            curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &NoteReplyArrival);
            curl_easy_setopt(h, CURLOPT_HEADERDATA, &arrival);
            CURLcode code = CurlPerform(h);
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                if (s.stalled && !firmwareAbort) code = CURLE_OPERATION_TIMEDOUT;
                s.curl = nullptr;
            }
            // A device may answer before the whole body went out; libcurl then stops
            // sending once the reply is complete, or goes on writing while it arrives.
            const bool afterWholeBody = arrival.written >= 0 && static_cast<uint64_t>(arrival.written) == bodySize;
            status = FirmwareFinalStatus(rawForm, code, CurlResponseCode(h), reply.text, afterWholeBody, url);
        }
    }
    Wipe(password);
    // After a stop request the host has let the device go: no further call reaches it.
    FinishFirmwareUpload(status, !firmwareThread.StopRequested());
}
