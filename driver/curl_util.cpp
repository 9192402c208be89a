#include "driver/curl_util.h"

#include "common/installation_settings.h"

size_t CurlAppendToString(char* data, size_t size, size_t count, void* user) {
    const size_t n = size * count;
    if (user != nullptr && n != 0) static_cast<std::string*>(user)->append(data, n);
    return n;
}

namespace {

// The stop flag of the current thread's scope, if any.
thread_local const std::atomic<bool>* t_stopFlag = nullptr;

int StopCheck(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

CurlStopScope::CurlStopScope(const std::atomic<bool>* stop) : previous_(t_stopFlag) { t_stopFlag = stop; }

CurlStopScope::~CurlStopScope() { t_stopFlag = previous_; }

void CurlPrepare(CURL* handle, const std::string& url, std::string* body, CurlTimeouts timeouts) {
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, timeouts.connect);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeouts.total);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string& trust = Settings().trustStore;
    if (!trust.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, trust.c_str());
        // libcurl's built-in CA directory (/etc/ssl/certs) would be trusted beside it.
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlAppendToString);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, body);
    if (const std::atomic<bool>* stop = t_stopFlag) {
        // libcurl calls this at least about once a second, also while nothing arrives.
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &StopCheck);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
}

void CurlCollectHeaders(CURL* handle, std::string* headers) {
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CurlAppendToString);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, headers);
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
