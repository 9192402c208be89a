// Configuration export (with its hash) and upload of the analytic models: one request
// each, on the host's calling thread, with the configured credentials.
#include <cstring>
#include <string>

#include <boost/thread/lock_guard.hpp>

#include "driver/config_hash.h"
#include "driver/curl_util.h"
#include "driver/halvex_models.h"
#include "driver/multipart_head.h"
#include "driver/upload_reply.h"

namespace {

// The export gives up on a device that accepts and then goes quiet; the whole transfer
// may take long for a large configuration over a slow link.
constexpr CurlTimeouts kExportTimeouts{10, 600};
constexpr long kExportLowSpeedSeconds = 60;
constexpr CurlTimeouts kUploadTimeouts{10, 180};
// Owns a form; detaches it from the handle before freeing it.
class MimeGuard {
public:
    explicit MimeGuard(CURL* handle) : handle_(handle), form_(curl_mime_init(handle)) {}
    ~MimeGuard() {
        curl_easy_setopt(handle_, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
        curl_mime_free(form_);
    }
    MimeGuard(const MimeGuard&) = delete;
    MimeGuard& operator=(const MimeGuard&) = delete;
    curl_mime* get() const { return form_; }

private:
    CURL* handle_;
    curl_mime* form_;
};

}  // namespace

int CHalvexAnalytic::GetConfiguration(char* buffer, unsigned capacity, int* size, const char* expectedHash,
                                      char* hashOut, unsigned hashCapacity) {
    // A device stop ends the export and its logout (CurlPerform under the call's stop).
    const halvex::driver::HostCallScope hostCall(hostCalls_);
    CurlHandleGuard handle;
    if (!handle) return rc(ResultCode::InternalError);
    CURL* h = handle.get();
    const std::string url = std::string(m_sigPort == kPlainHttpSignallingPort ? "http://" : "https://") + m_ipText.Get() +
                            "/setup/dynamic.cgi?cmd=exportcfg";
    // A body must leave room for one more byte in the host's buffer.
    CurlBody body((buffer == nullptr || capacity == 0) ? 0 : capacity - 1);
    CurlBody headers(kReplyHeaderLimit);
    CurlPrepare(h, url, &body, kExportTimeouts, TlsSessions());
    CurlCollectHeaders(h, &headers);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kExportLowSpeedSeconds);
    CurlBasicAuth(h, m_user, m_password);
    CurlCookieEngine(h);
    const CURLcode code = CurlPerform(h);
    // A body that does not fit ends the transfer early; the status still decides first.
    const bool tooLarge = CurlBodyTooLarge(code, body);
    if (headers.overflow || (code != CURLE_OK && !tooLarge)) return rc(ResultCode::InternalError);
    const long status = CurlResponseCode(h);
    if (status == 401) return rc(ResultCode::WrongCredentials);
    if (status < 200 || status > 299) return rc(ResultCode::CommunicationError);
    if (tooLarge || body.text.size() >= capacity || status != 200 || buffer == nullptr || size == nullptr) {
        return rc(ResultCode::InvalidData);
    }

    CurlSlist cookies = CurlCookies(h);
    std::memcpy(buffer, body.text.data(), body.text.size());
    *size = static_cast<int>(body.text.size());

    std::string stored;
    {
        boost::lock_guard<boost::mutex> lock(m_lastConfigMutex);
        stored = m_lastConfig;
    }
    const std::string hash = FindConfigHash(headers.text, body.text, stored);
    // A hash that does not fit the host's buffer cannot be handed over: it counts as
    // differing from any expected one (4 is "equal", 1 "differs"), and hashOut gets the
    // empty text, so it never holds an older text or a cut hash. Compared before hashOut
    // is written: a host may pass its stored hash in that very buffer.
    const bool fits = hashOut == nullptr || hash.size() < hashCapacity;
    int result = rc(ResultCode::Success);
    if (expectedHash != nullptr) {
        result = fits && hash == expectedHash ? rc(ResultCode::InternalError) : rc(ResultCode::InvalidData);
    }
    if (hashOut != nullptr && hashCapacity > 0) {
        if (fits) {
            std::memcpy(hashOut, hash.c_str(), hash.size() + 1);
        } else {
            hashOut[0] = '\0';
        }
    }
    if (cookies) {
        if (hostCall.stopped()) {
            GiveBackStoppedLogin(m_ipText.Get(), cookies.get());
        } else {
            Logout(cookies.get(), false);
        }
    }
    return result;
}

int CHalvexAnalytic::SendConfiguration(const void* data, int length) {
    // A device stop ends the upload (CurlPerform under the call's stop).
    const halvex::driver::HostCallScope hostCall(hostCalls_);
    CurlHandleGuard handle;
    if (!handle) return rc(ResultCode::InternalError);
    if (length < 0 || (data == nullptr && length > 0)) return rc(ResultCode::InvalidData);
    CURL* h = handle.get();
    int result = rc(ResultCode::CommunicationError);

    MimeGuard form(h);
    curl_mimepart* part = form.get() == nullptr ? nullptr : curl_mime_addpart(form.get());
    CurlSlist headers(curl_slist_append(nullptr, "Accept: text/html, application/xhtml+xml, */*"));
    curl_slist* withExpect = headers ? curl_slist_append(headers.get(), "Expect:") : nullptr;
    if (part == nullptr || withExpect == nullptr || curl_mime_name(part, "filename") != CURLE_OK ||
        curl_mime_filename(part, "filename.xml") != CURLE_OK ||
        curl_mime_type(part, "application/octet-stream") != CURLE_OK ||
        curl_mime_data(part, data == nullptr ? "" : static_cast<const char*>(data), static_cast<size_t>(length)) !=
            CURLE_OK) {
        return rc(ResultCode::InternalError);
    }

    CurlBody reply;
    CurlPrepare(h, "https://" + m_ipText.Get() + "/setup/cfgupload.cgi", &reply, kUploadTimeouts,
                TlsSessions());
    CurlBasicAuth(h, m_user, m_password);
    CurlCookieEngine(h);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_MIMEPOST, form.get());
    if (CurlPerform(h) == CURLE_OK) {
        const long status = CurlResponseCode(h);
        if (status == 401) {
            result = rc(ResultCode::WrongCredentials);
        } else if (status == 200 && halvex::replies::ConfigUploadAccepted(reply.text, m_ipText.Get())) {
            result = rc(ResultCode::Success);
        }
    }
    return result;
}
