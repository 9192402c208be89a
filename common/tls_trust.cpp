#include "common/tls_trust.h"

#include "common/log.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>
#include <mutex>
#include <vector>

namespace halvex {
namespace {

// The stores read so far, one per file, for the life of the process (a trust store does
// not change while the plug-in runs; a test that points the settings at another file
// gets that file's store).
class StoreCache {
public:
    ~StoreCache() {
        for (auto& entry : stores_) {
            X509_STORE_free(entry.second.store);
            for (X509* cert : entry.second.certs) X509_free(cert);
        }
    }

    X509_STORE* Acquire(const std::string& file, std::string* error) {
        std::lock_guard<std::mutex> lock(mutex_);
        const Entry* entry = Find(file, error);
        if (entry == nullptr) return nullptr;
        X509_STORE_up_ref(entry->store);
        return entry->store;
    }

    X509_STORE* Copy(const std::string& file, std::string* error) {
        std::vector<X509*> certs;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const Entry* entry = Find(file, error);
            if (entry == nullptr) return nullptr;
            certs = entry->certs;
            for (X509* cert : certs) X509_up_ref(cert);
        }
        X509_STORE* copy = X509_STORE_new();
        bool ok = copy != nullptr;
        for (X509* cert : certs) {
            if (ok && X509_STORE_add_cert(copy, cert) != 1) ok = false;
            X509_free(cert);
        }
        if (ok) return copy;
        X509_STORE_free(copy);
        ERR_clear_error();
        if (error) *error = "out of memory";
        return nullptr;
    }

private:
    struct Entry {
        X509_STORE* store;
        std::vector<X509*> certs;  // the store's certificates, one reference each
    };

    const Entry* Find(const std::string& file, std::string* error) {
        auto found = stores_.find(file);
        if (found != stores_.end()) return &found->second;
        X509_STORE* store = Load(file, error);
        if (store == nullptr) return nullptr;
        Entry entry{store, {}};
        STACK_OF(X509)* certs = X509_STORE_get1_all_certs(store);
        for (int i = 0; certs != nullptr && i < sk_X509_num(certs); ++i) {
            X509* cert = sk_X509_value(certs, i);
            X509_up_ref(cert);
            entry.certs.push_back(cert);
        }
        sk_X509_pop_free(certs, X509_free);
        return &stores_.emplace(file, std::move(entry)).first->second;
    }

    static X509_STORE* Load(const std::string& file, std::string* error) {
        X509_STORE* store = X509_STORE_new();
        if (store == nullptr) {
            if (error) *error = "out of memory";
            return nullptr;
        }
        ERR_clear_error();
        const bool loaded = !file.empty() && X509_STORE_load_file(store, file.c_str()) == 1;
        const int count = loaded ? sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) : 0;
        if (count > 0) {
            ERR_clear_error();
            return store;
        }
        char reason[256] = "no certificate in it";
        if (const unsigned long e = ERR_get_error()) ERR_error_string_n(e, reason, sizeof reason);
        const std::string text = "trust store \"" + LogField(file) + "\" cannot be used: " + reason;
        LogLine(text);  // every TLS connection that needs it fails
        if (error) *error = text;
        ERR_clear_error();
        X509_STORE_free(store);
        return nullptr;
    }

    std::mutex mutex_;
    std::map<std::string, Entry> stores_;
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

X509_STORE* CopyTrustStore(const std::string& file, std::string* error) { return Cache().Copy(file, error); }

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
