// Small pieces every plain HTTP(S) request of the driver uses.
#pragma once

#include <curl/curl.h>

#include "driver/curl_sessions.h"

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

// Bounds of what the driver reads from a device: any reply body but the configuration
// export's (which the host's buffer bounds), and the reply headers.
inline constexpr size_t kReplyBodyLimit = 1 << 20;
inline constexpr size_t kReplyHeaderLimit = 64 << 10;

// A reply body or header block collected up to `limit` bytes. A reply that goes beyond
// ends the transfer at once (libcurl's write error, or its file-size error when the
// announced length is already too large) with `overflow` set; nothing more is read.
struct CurlBody {
    explicit CurlBody(size_t bound = kReplyBodyLimit) : limit(bound) {}
    std::string text;
    size_t limit;
    bool overflow = false;
    void clear() {
        text.clear();
        overflow = false;
    }
};

// Write and header callback: appends to the CurlBody given as user data within its limit.
size_t CurlAppendBounded(char* data, size_t size, size_t count, void* user);

// True when a transfer ended because its reply did not fit `body` (or announced a
// length beyond its limit).
inline bool CurlBodyTooLarge(CURLcode code, const CurlBody& body) {
    return body.overflow || code == CURLE_FILESIZE_EXCEEDED;
}

// Time-outs of the driver's requests, in seconds; `totalMs`, when set, bounds the
// whole request (connect included) in milliseconds instead, for a short best-effort one.
struct CurlTimeouts {
    long connect;
    long total;
    long totalMs = 0;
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

// Runs a transfer that CurlPrepare set up (curl_easy_perform). Under a stop scope it
// runs in short slices instead: a stop ends it within about 50 ms, also while it
// connects or waits for a silent device, and a stop set before it sends nothing
// (CURLE_ABORTED_BY_CALLBACK both).
CURLcode CurlPerform(CURL* handle);

// Resets the handle and applies what every request carries: no signals, no
// connection reuse, connect and total time-outs, TLS that trusts only the
// installation's trust store (the process's shared store installed in the transfer's
// TLS context; no CA file or directory of libcurl's own) and checks the peer's address
// or name during the handshake, body collected into `body` within its limit, and the
// thread's stop flag (CurlStopScope) when there is one. A trust store that cannot be
// read fails every HTTPS transfer with CURLE_SSL_CACERT_BADFILE.
// With `sessions` (the device's share of the trust store in force, CurlSessions) the
// transfer resumes and keeps TLS sessions there and trusts the share's store; without,
// it keeps no session at all.
void CurlPrepare(CURL* handle, const std::string& url, CurlBody* body, CurlTimeouts timeouts,
                 CurlSessionShare* sessions = nullptr);

// Collects the response headers into `headers` within its limit.
void CurlCollectHeaders(CURL* handle, CurlBody* headers);

// Installs the trust store (the share's, given as `user`, else the installation's), the
// peer check and the check of a resumed session on a transfer's OpenSSL context (what
// CurlPrepare sets as libcurl's SSL context callback).
CURLcode CurlInstallTrust(CURL* handle, void* sslContext, void* user);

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
