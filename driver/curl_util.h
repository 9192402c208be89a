// Small pieces every plain HTTP(S) request of the driver uses.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <string>

// Releases a libcurl easy handle on every path.
class CurlHandleGuard {
public:
    CurlHandleGuard() : handle_(curl_easy_init()) {}
    explicit CurlHandleGuard(CURL* handle) : handle_(handle) {}
    ~CurlHandleGuard() {
        if (handle_ != nullptr) curl_easy_cleanup(handle_);
    }
    CurlHandleGuard(const CurlHandleGuard&) = delete;
    CurlHandleGuard& operator=(const CurlHandleGuard&) = delete;
    CURL* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    CURL* handle_;
};

// Owns a string list (headers or a cookie list).
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Write and header callback: appends the received bytes to the std::string given as user data.
size_t CurlAppendToString(char* data, size_t size, size_t count, void* user);

// Time-outs of the driver's requests, in seconds.
struct CurlTimeouts {
    long connect;
    long total;
};
inline constexpr CurlTimeouts kInfoPageTimeouts{5, 5};
inline constexpr CurlTimeouts kLoginTimeouts{5, 15};

// While it lives, every request that CurlPrepare sets up on this thread ends within
// about a second once `*stop` is set (CURLE_ABORTED_BY_CALLBACK). Scopes nest.
class CurlStopScope {
public:
    explicit CurlStopScope(const std::atomic<bool>* stop);
    ~CurlStopScope();
    CurlStopScope(const CurlStopScope&) = delete;
    CurlStopScope& operator=(const CurlStopScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// Resets the handle and applies what every request carries: no signals, no
// connection reuse, connect and total time-outs, peer and host verification
// against the installation's trust store, body collected into `body`, and the
// thread's stop flag (CurlStopScope) when there is one.
void CurlPrepare(CURL* handle, const std::string& url, std::string* body, CurlTimeouts timeouts);

// Collects the response headers into `headers`.
void CurlCollectHeaders(CURL* handle, std::string* headers);

// Sends basic credentials.
void CurlBasicAuth(CURL* handle, const char* user, const char* password);

// Turns the cookie engine on without a cookie file.
void CurlCookieEngine(CURL* handle);

// The handle's cookie list (Netscape lines); null when empty or when the query fails.
CurlSlist CurlCookies(CURL* handle);

// The first line of a cookie list, or "" for none.
std::string FirstCookieLine(const curl_slist* list);

// True for the errors that mean the peer's certificate was not accepted (not "no TLS here").
bool IsCertificateError(CURLcode code);

// The response code of the last transfer (0 when none).
long CurlResponseCode(CURL* handle);
