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

}  // namespace

size_t FirmwareReadCallback(char* buffer, size_t size, size_t count, void* state) {
    auto& s = *static_cast<FirmwareUploadState*>(state);
    CHalvexAnalytic& owner = *s.owner;
    const size_t n = size * count;
    if (n == 0 || owner.firmwareAbort) return CURL_READFUNC_ABORT;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (s.available == 0) {
        if (s.lastPieceIn) return 0;  // the body is complete
        const uint64_t seen = s.handovers;
        lock.unlock();
        // The host answers with FirmwareUpgrade and the next piece, inside this call or later.
        const auto cb = owner.m_fwUploadClbk.Get();
        if (cb.fn != nullptr) cb.fn(cb.ctxB, 0, cb.ctxA);
        lock.lock();
        const bool woken = s.handedOver.wait_for(lock, std::chrono::seconds(s.stallSeconds), [&] {
            return s.handovers != seen || owner.firmwareAbort.load();
        });
        if (owner.firmwareAbort) return CURL_READFUNC_ABORT;
        if (!woken) {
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
    CurlPrepare(handle.get(), url, &body, kProbeTimeouts);
    return curl_easy_perform(handle.get()) == CURLE_OK && body.text.find("system.details.manufacturer") != std::string::npos;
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
    if (continuation == 0) {
        StartFirmwareUpload(bytes, length, imageSize, last);
    } else {
        HandOverFirmwarePiece(bytes, length, last);
    }
    return rc(ResultCode::Success);
}

void CHalvexAnalytic::StartFirmwareUpload(const unsigned char* piece, size_t length, int imageSize, bool last) {
    FirmwareUploadState& s = firmwareUpload;
    bool busy = false;
    {
        // Claimed here, so of two first pieces at once only one starts an upload.
        std::lock_guard<std::mutex> lock(s.mutex);
        busy = s.active || firmwareThread.OnThisThread();
        if (!busy) {
            s.active = true;
            s.lastPieceIn = true;  // no further piece is taken until this one is in place
        }
    }
    if (busy) {
        LogLine("firmware upgrade not started: an upload of this device is still running");
        return;
    }
    firmwareThread.Join();  // an earlier upload that has made its final report

    firmwareRawUpload = ProbeManufacturer();
    const std::string head = firmwareRawUpload ? std::string() : FirmwareMultipartHead(m_sigPort);
    const std::string tail = firmwareRawUpload ? std::string() : FirmwareMultipartTail();
    const uint64_t image = imageSize < 0 ? 0 : static_cast<uint64_t>(imageSize);
    const bool fits = imageSize >= 0 && length <= image && (!last || length == image);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        firmwareBuffer.assign(head.begin(), head.end());
        firmwareBuffer.insert(firmwareBuffer.end(), piece, piece + length);
        if (last) firmwareBuffer.insert(firmwareBuffer.end(), tail.begin(), tail.end());
        s.readPos = 0;
        s.available = firmwareBuffer.size();
        s.lastPieceIn = last;
        s.bodySize = head.size() + image + tail.size();
        s.curl = nullptr;
        s.status = 0;
        s.owner = this;
        s.setupFailed = !fits;
        s.stalled = false;
        s.handovers = 0;
        s.imageSize = image;
        s.imageReceived = length;
        s.rawForm = firmwareRawUpload;
        s.tail = tail;
        if (firmwareRawUpload) {
            s.url = "https://" + m_ipText.Get() + "/device/upgrade";
        } else {
            s.url = std::string(m_sigPort == kPlainHttpSignallingPort ? "http://" : "https://") + m_ipText.Get() +
                    "/setup/upgrade.cgi";
        }
        s.user = m_user;
        s.password = m_password;
        s.stallSeconds = firmwareStallSeconds > 0 ? firmwareStallSeconds : 1;
    }
    if (!fits) LogLine("firmware upgrade: the first piece does not fit the announced image size");
    firmwareAbort = false;
    if (!firmwareThread.Start("firmware upload", [this] { FirmwareUploadThread(); },
                              halvex::framework::kWorkerStackSize)) {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.active = false;
        Wipe(s.password);
    }
}

void CHalvexAnalytic::HandOverFirmwarePiece(const unsigned char* piece, size_t length, bool last) {
    FirmwareUploadState& s = firmwareUpload;
    bool mismatch = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.active || s.lastPieceIn) return;  // nothing asked for this piece
        const uint64_t received = s.imageReceived + length;
        mismatch = received > s.imageSize || (last && received != s.imageSize);
        if (!mismatch) {
            // Keep what is not sent yet (a host may hand over before it is asked).
            firmwareBuffer.erase(firmwareBuffer.begin(), firmwareBuffer.begin() + static_cast<long>(s.readPos));
            s.readPos = 0;
            firmwareBuffer.insert(firmwareBuffer.end(), piece, piece + length);
            if (last) firmwareBuffer.insert(firmwareBuffer.end(), s.tail.begin(), s.tail.end());
            s.available = firmwareBuffer.size();
            s.lastPieceIn = last;
            s.imageReceived = received;
            ++s.handovers;
        }
    }
    if (mismatch) {
        LogLine("firmware upgrade aborted: the pieces do not add up to the announced image size");
        AbortFirmwareUpload();
        return;
    }
    firmwareUpload.handedOver.notify_all();
}

void CHalvexAnalytic::AbortFirmwareUpload() {
    {
        std::lock_guard<std::mutex> lock(firmwareUpload.mutex);
        firmwareAbort = true;
    }
    firmwareUpload.handedOver.notify_all();
}

void CHalvexAnalytic::EndFirmwareUpload() {
    AbortFirmwareUpload();
    if (!firmwareThread.OnThisThread()) firmwareThread.Join();
}

void CHalvexAnalytic::FirmwareUploadThread() {
    FirmwareUploadState& s = firmwareUpload;
    int status = kFirmwareSetupFailed;
    std::string url, user, password;
    uint64_t bodySize = 0;
    long stallSeconds = 60;
    bool rawForm = false;
    bool setupFailed = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        url = s.url;
        user = s.user;
        password = s.password;
        Wipe(s.password);
        bodySize = s.bodySize;
        stallSeconds = s.stallSeconds;
        rawForm = s.rawForm;
        setupFailed = s.setupFailed;
    }
    CurlHandleGuard handle;
    CurlSlist headers;
    if (!setupFailed && handle) {
        for (const char* line : {"Accept: */*",
                                 rawForm ? "Content-Type: application/octet-stream;" : kFirmwareFormContentType,
                                 "Expect:"}) {
            curl_slist* longer = curl_slist_append(headers.get(), line);
            if (longer == nullptr) {
                headers.reset();
                break;
            }
            headers.release();
            headers.reset(longer);
        }
        if (headers) {
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                s.curl = handle.get();
            }
            CURL* h = handle.get();
            // An abort also ends a transfer that is stuck sending, within about a second.
            CurlStopScope stop(&firmwareAbort);
            CurlBody reply;
            CurlPrepare(h, url, &reply, CurlTimeouts{kUploadConnectSeconds, 0});
            CurlBasicAuth(h, user.c_str(), password.c_str());
            CurlCookieEngine(h);
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_READFUNCTION, &FirmwareReadCallback);
            curl_easy_setopt(h, CURLOPT_READDATA, &s);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize));
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stallSeconds);
            CURLcode code = curl_easy_perform(h);
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                if (s.stalled && !firmwareAbort) code = CURLE_OPERATION_TIMEDOUT;
                s.curl = nullptr;
            }
            status = FirmwareFinalStatus(rawForm, code, CurlResponseCode(h), reply.text);
        }
    }
    Wipe(password);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.status = status;
        s.active = false;
        firmwareBuffer.clear();
        firmwareBuffer.shrink_to_fit();
    }
    const auto cb = m_fwUploadClbk.Get();
    if (cb.fn != nullptr) cb.fn(cb.ctxB, status, cb.ctxA);
}
