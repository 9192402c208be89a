#include "driver/curl_util.h"

#include "common/installation_settings.h"
#include "common/tls_trust.h"

#include <algorithm>

size_t CurlAppendToString(char* data, size_t size, size_t count, void* user) {
    const size_t n = size * count;
    if (user != nullptr && n != 0) static_cast<std::string*>(user)->append(data, n);
    return n;
}

size_t CurlAppendBounded(char* data, size_t size, size_t count, void* user) {
    const size_t n = size * count;
    if (user == nullptr) return n;
    auto& out = *static_cast<CurlBody*>(user);
    if (out.overflow || n > out.limit - std::min(out.limit, out.text.size())) {
        out.overflow = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    out.text.append(data, n);
    return n;
}

namespace {

// The stop flag of the current thread's scope, if any.
thread_local const std::atomic<bool>* t_stopFlag = nullptr;

int StopCheck(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

CURLcode CurlPerform(CURL* handle) {
    const std::atomic<bool>* stop = t_stopFlag;
    if (stop == nullptr) return curl_easy_perform(handle);
    if (stop->load()) return CURLE_ABORTED_BY_CALLBACK;
    constexpr int kSliceMs = 50;
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (bool done = false; !done;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                result = message->data.result;
                done = true;
            }
        }
        if (done) break;
        if (running == 0) {
            result = CURLE_GOT_NOTHING;  // ended without a result: not a success
            break;
        }
        if (stop->load()) break;
        if (curl_multi_poll(multi, nullptr, 0, kSliceMs, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    curl_multi_remove_handle(multi, handle);
    curl_multi_cleanup(multi);
    return result;
}

CurlStopScope::CurlStopScope(const std::atomic<bool>* stop) : previous_(t_stopFlag) { t_stopFlag = stop; }

CurlStopScope::~CurlStopScope() { t_stopFlag = previous_; }

void CurlPrepare(CURL* handle, const std::string& url, CurlBody* body, CurlTimeouts timeouts,
                 CurlSessionShare* sessions) {
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    if (timeouts.totalMs > 0) {
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeouts.totalMs);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeouts.totalMs);
    } else {
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, timeouts.connect);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeouts.total);
    }
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl's own CA file and directory (Debian's build has both) stay out: the
    // context callback installs the shared store, and nothing is parsed per transfer.
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    if (curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &CurlInstallTrust) != CURLE_OK) {
        // A TLS library without the callback gets a CA file that cannot load: every
        // HTTPS transfer fails instead of trusting anything else.
        curl_easy_setopt(handle, CURLOPT_CAINFO, "");
    }
    // The handle keeps its share across the reset; it is set (or cleared) anew each time.
    curl_easy_setopt(handle, CURLOPT_SHARE, sessions != nullptr ? sessions->handle() : nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, sessions);
    if (sessions == nullptr) curl_easy_setopt(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlAppendBounded);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, body);
    if (body != nullptr) curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(body->limit));
    if (const std::atomic<bool>* stop = t_stopFlag) {
        // libcurl calls this at least about once a second, also while nothing arrives.
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &StopCheck);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
}

void CurlCollectHeaders(CURL* handle, CurlBody* headers) {
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CurlAppendBounded);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, headers);
}

CURLcode CurlInstallTrust(CURL* handle, void* sslContext, void* user) {
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    auto* sessions = static_cast<CurlSessionShare*>(user);
    std::string error;
    // libcurl's store of the trust store, made once and shared: libcurl sets its flags on
    // the store of its context during the handshake, and this store has them already.
    X509_STORE* store = nullptr;
    if (sessions != nullptr) {
        store = sessions->store();
        X509_STORE_up_ref(store);
    } else {
        store = halvex::AcquireFlaggedTrustStore(halvex::TrustStoreFile(Settings().trustStore), kCurlStoreFlags,
                                                 &error);
    }
    if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
    const bool trusted = halvex::TrustOnly(ctx, store);
    X509_STORE_free(store);
    if (!trusted) return CURLE_SSL_CACERT_BADFILE;
    // libcurl resumes sessions of the share only; a resumed one is checked as the
    // session scope says (libcurl checks the verification result after the handshake).
    if (sessions != nullptr) {
        if (!halvex::SetSessionScope(ctx, sessions->scope())) return CURLE_SSL_CONNECT_ERROR;
        SSL_CTX_set_info_callback(ctx, &halvex::CheckResumedSession);
    }
    // The peer's name as the transfer's URL gives it (redirects are never followed).
    const char* url = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr)
        return CURLE_PEER_FAILED_VERIFICATION;
    CURLU* parsed = curl_url();
    char* host = nullptr;
    const bool named = parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
                       curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr;
    const bool expected = named && halvex::ExpectPeerName(SSL_CTX_get0_param(ctx), host);
    curl_free(host);
    curl_url_cleanup(parsed);
    return expected ? CURLE_OK : CURLE_PEER_FAILED_VERIFICATION;
}

void CurlBasicAuth(CURL* handle, const char* user, const char* password) {
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(handle, CURLOPT_USERNAME, user);
    curl_easy_setopt(handle, CURLOPT_PASSWORD, password);
}

void CurlCookieEngine(CURL* handle) { curl_easy_setopt(handle, CURLOPT_COOKIEFILE, ""); }

CurlSlist CurlCookies(CURL* handle) {
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &list) != CURLE_OK) return CurlSlist();
    return CurlSlist(list);
}

std::string FirstCookieLine(const curl_slist* list) {
    if (list == nullptr || list->data == nullptr) return std::string();
    return list->data;
}

bool IsCertificateError(CURLcode code) {
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
            return true;
        default:
            return false;
    }
}

long CurlResponseCode(CURL* handle) {
    long code = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
    return code;
}
