// The TLS sessions that the libcurl requests of one device share.
//
// Each device has a libcurl share of TLS sessions (a CURLSH with
// CURL_LOCK_DATA_SSL_SESSION), so its requests resume the sessions of its earlier
// ones instead of a full handshake each. libcurl offers a session again only to the
// same host text and port; a share belongs to one trust store (its sessions were
// verified under it), and when another store comes into force the device takes a new
// share, so no session verified under the old store is offered again. Nothing is
// shared between devices. The share also carries libcurl's copy of its trust store
// (made once per store for the whole process), which every transfer installs.
#pragma once

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CurlSessionShare {
public:
    // A share for the trust store of `file`; null when the store cannot be read or the
    // share cannot be made (the reason in *error).
    static std::unique_ptr<CurlSessionShare> Create(const std::string& file, std::string* error);
    ~CurlSessionShare();
    CurlSessionShare(const CurlSessionShare&) = delete;
    CurlSessionShare& operator=(const CurlSessionShare&) = delete;

    CURLSH* handle() const { return core_->share; }
    // The trust store that the share's transfers install (not owned by the caller).
    X509_STORE* store() const { return store_; }
    // The session scope of the share's connections (halvex::SessionScope).
    unsigned long long scope() const { return scope_; }

private:
    // The libcurl share and its locks. Freed with the share, unless an easy handle is still
    // attached to it then (a caller's own handle that outlives the device): it stays for
    // the process, so that handle's later use and cleanup touch nothing freed.
    struct Core {
        CURLSH* share = nullptr;
        // One lock per kind of shared data: the device's threads use the share at once.
        std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    };

    CurlSessionShare() = default;
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* core);
    static void Unlock(CURL*, curl_lock_data data, void* core);

    Core* core_ = nullptr;
    X509_STORE* store_ = nullptr;  // one reference
    unsigned long long scope_ = 0;
};

// One device's shares: the one of the trust store in force, and those of stores that
// were in force before (kept until the device ends, since a request may still run with
// one; their sessions are never offered to a new request).
class CurlSessions {
public:
    CurlSessions() = default;
    CurlSessions(const CurlSessions&) = delete;
    CurlSessions& operator=(const CurlSessions&) = delete;

    // The share of the trust store in force now (a new share when the store changed
    // since the last call); null when that store cannot be read. It lives as long as
    // this object.
    CurlSessionShare* Current();

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<CurlSessionShare>> shares_;  // the last one is current
};

// What libcurl sets on the store of every TLS context it makes (and what the share's
// store therefore carries from the start).
inline constexpr unsigned long kCurlStoreFlags = X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN;
