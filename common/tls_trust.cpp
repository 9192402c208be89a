#include "common/tls_trust.h"

#include "common/log.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace halvex {
namespace {

// The stores read so far, one per file, for the life of the process (a trust store does
// not change while the plug-in runs; a test that points the settings at another file
// gets that file's store), and the files that could not be used.
class StoreCache {
public:
    ~StoreCache() {
        for (auto& entry : stores_) {
            X509_STORE_free(entry.second.store);
            for (auto& flagged : entry.second.flagged) X509_STORE_free(flagged.second);
            for (X509* cert : entry.second.certs) X509_free(cert);
        }
    }

    X509_STORE* Acquire(const std::string& file, std::string* error) {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry* entry = Find(file, error);
        if (entry == nullptr) return nullptr;
        X509_STORE_up_ref(entry->store);
        return entry->store;
    }

    X509_STORE* Reload(const std::string& file, std::string* reason) {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.erase(file);
        Entry* entry = Find(file, nullptr);
        if (entry == nullptr) {
            if (reason) *reason = failures_[file];
            return nullptr;
        }
        X509_STORE_up_ref(entry->store);
        return entry->store;
    }

    X509_STORE* AcquireFlagged(const std::string& file, unsigned long flags, std::string* error) {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry* entry = Find(file, error);
        if (entry == nullptr) return nullptr;
        X509_STORE*& flagged = entry->flagged[flags];
        // Made once: adding the certificates one by one costs time that grows with the
        // square of their number (the store sorts itself at every insert).
        if (flagged == nullptr) flagged = Copy(entry->certs, flags);
        if (flagged == nullptr) {
            entry->flagged.erase(flags);
            if (error) *error = "out of memory";
            return nullptr;
        }
        X509_STORE_up_ref(flagged);
        return flagged;
    }

private:
    struct Entry {
        X509_STORE* store;
        std::vector<X509*> certs;  // the store's certificates, one reference each
        std::map<unsigned long, X509_STORE*> flagged;  // AcquireFlagged's stores, by flags
    };

    static X509_STORE* Copy(const std::vector<X509*>& certs, unsigned long flags) {
        X509_STORE* copy = X509_STORE_new();
        bool ok = copy != nullptr && X509_STORE_set_flags(copy, flags) == 1;
        for (X509* cert : certs) {
            if (ok && X509_STORE_add_cert(copy, cert) != 1) ok = false;
        }
        if (ok) return copy;
        X509_STORE_free(copy);
        ERR_clear_error();
        return nullptr;
    }

    // The entry of `file`, read now when it was not read before; null for a file that
    // cannot be used (remembered, with its reason).
    Entry* Find(const std::string& file, std::string* error) {
        auto found = stores_.find(file);
        if (found != stores_.end()) return &found->second;
        auto failed = failures_.find(file);
        if (failed == failures_.end()) {
            std::string reason;
            X509_STORE* store = Load(file, &reason);
            if (store != nullptr) return Add(file, store);
            failed = failures_.emplace(file, reason).first;
        }
        if (error) *error = "trust store \"" + LogField(file) + "\" cannot be used: " + failed->second;
        return nullptr;
    }

    Entry* Add(const std::string& file, X509_STORE* store) {
        Entry entry{store, {}, {}};
        STACK_OF(X509)* certs = X509_STORE_get1_all_certs(store);
        for (int i = 0; certs != nullptr && i < sk_X509_num(certs); ++i) {
            X509* cert = sk_X509_value(certs, i);
            X509_up_ref(cert);
            entry.certs.push_back(cert);
        }
        sk_X509_pop_free(certs, X509_free);
        return &stores_.emplace(file, std::move(entry)).first->second;
    }

    // The store of `file`, or null with the reason.
    static X509_STORE* Load(const std::string& file, std::string* reason) {
        X509_STORE* store = X509_STORE_new();
        if (store == nullptr) {
            *reason = "out of memory";
            return nullptr;
        }
        ERR_clear_error();
        const bool loaded = !file.empty() && X509_STORE_load_file(store, file.c_str()) == 1;
        const int count = loaded ? sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) : 0;
        if (count > 0) {
            ERR_clear_error();
            return store;
        }
        char text[256] = "no certificate in it";
        if (const unsigned long e = ERR_get_error()) ERR_error_string_n(e, text, sizeof text);
        *reason = text;
        ERR_clear_error();
        X509_STORE_free(store);
        return nullptr;
    }

    std::mutex mutex_;
    std::map<std::string, Entry> stores_;
    std::map<std::string, std::string> failures_;  // files that cannot be used, with the reason
};

StoreCache& Cache() {
    static StoreCache cache;
    return cache;
}

}  // namespace

std::string TrustStoreFile(const std::string& configured) {
    return configured.empty() ? std::string(X509_get_default_cert_file()) : configured;
}

X509_STORE* AcquireTrustStore(const std::string& file, std::string* error) { return Cache().Acquire(file, error); }

X509_STORE* ReloadTrustStore(const std::string& file, std::string* reason) { return Cache().Reload(file, reason); }

X509_STORE* AcquireFlaggedTrustStore(const std::string& file, unsigned long flags, std::string* error) {
    return Cache().AcquireFlagged(file, flags, error);
}

namespace {

// Ex-data slots: the scope of a client context, and the scope a session was verified in
// (numbers kept in the pointer, nothing to free; a session copied for a new ticket
// keeps its scope).
int ContextScopeIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int SessionScopeIndex() {
    static const int index = SSL_SESSION_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

unsigned long long ContextScope(const SSL_CTX* ctx) {
    if (ctx == nullptr || ContextScopeIndex() < 0) return 0;
    return reinterpret_cast<uintptr_t>(SSL_CTX_get_ex_data(ctx, ContextScopeIndex()));
}

// The verification result of a resumed connection's certificate against the peer name
// its verification parameters expect: X509_V_OK, or the mismatch.
int CheckExpectedName(X509* cert, X509_VERIFY_PARAM* param) {
    if (char* ip = X509_VERIFY_PARAM_get1_ip_asc(param)) {
        const bool ok = cert != nullptr && X509_check_ip_asc(cert, ip, 0) == 1;
        OPENSSL_free(ip);
        return ok ? X509_V_OK : X509_V_ERR_IP_ADDRESS_MISMATCH;
    }
    const char* host = X509_VERIFY_PARAM_get0_host(param, 0);
    const bool ok = cert != nullptr && host != nullptr &&
                    X509_check_host(cert, host, 0, X509_VERIFY_PARAM_get_hostflags(param), nullptr) == 1;
    return ok ? X509_V_OK : X509_V_ERR_HOSTNAME_MISMATCH;
}

}  // namespace

unsigned long long NewSessionScope() {
    static std::atomic<unsigned long long> next{0};
    return ++next;
}

bool SetSessionScope(SSL_CTX* ctx, unsigned long long scope) {
    static_assert(sizeof(uintptr_t) >= sizeof(unsigned long long), "a scope fits in a pointer");
    if (ctx == nullptr || ContextScopeIndex() < 0 || SessionScopeIndex() < 0) return false;
    return SSL_CTX_set_ex_data(ctx, ContextScopeIndex(), reinterpret_cast<void*>(static_cast<uintptr_t>(scope))) == 1;
}

unsigned long long SessionScope(const SSL_SESSION* session) {
    if (session == nullptr || SessionScopeIndex() < 0) return 0;
    return reinterpret_cast<uintptr_t>(SSL_SESSION_get_ex_data(session, SessionScopeIndex()));
}

void CheckResumedSession(const SSL* ssl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_DONE) || ssl == nullptr) return;
    const unsigned long long scope = ContextScope(SSL_get_SSL_CTX(ssl));
    SSL_SESSION* session = SSL_get_session(ssl);
    if (scope == 0 || session == nullptr) return;
    auto* s = const_cast<SSL*>(ssl);  // the info callback gets it const
    if (!SSL_session_reused(s)) {
        // Verified just now (a failed verification ends the handshake before this).
        if (SSL_get_verify_result(ssl) == X509_V_OK)
            SSL_SESSION_set_ex_data(session, SessionScopeIndex(), reinterpret_cast<void*>(static_cast<uintptr_t>(scope)));
        return;
    }
    if (SessionScope(session) != scope) {
        SSL_set_verify_result(s, X509_V_ERR_APPLICATION_VERIFICATION);
        return;
    }
    // The name is checked as the full handshake checked it (ExpectPeerName's parameters).
    const int named = CheckExpectedName(SSL_get0_peer_certificate(ssl), SSL_get0_param(s));
    if (named != X509_V_OK) SSL_set_verify_result(s, named);
}

bool TrustOnly(SSL_CTX* ctx, X509_STORE* store) {
    if (ctx == nullptr || store == nullptr) return false;
    SSL_CTX_set1_cert_store(ctx, store);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, SSL_CTX_get_verify_callback(ctx));
    return true;
}

bool ExpectPeerName(X509_VERIFY_PARAM* param, const std::string& host) {
    if (param == nullptr) return false;
    X509_VERIFY_PARAM_set1_host(param, nullptr, 0);
    X509_VERIFY_PARAM_set1_ip(param, nullptr, 0);
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    if (name.empty()) return false;
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address literal is checked as an address, never as a name.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1) return true;
    ERR_clear_error();
    return X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1;
}

}  // namespace halvex
