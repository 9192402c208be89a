#include "driver/curl_sessions.h"

#include "common/installation_settings.h"
#include "common/log.h"
#include "common/tls_trust.h"

std::unique_ptr<CurlSessionShare> CurlSessionShare::Create(const std::string& file, std::string* error) {
    std::unique_ptr<CurlSessionShare> s(new CurlSessionShare);
    s->store_ = halvex::AcquireFlaggedTrustStore(file, kCurlStoreFlags, error);
    if (s->store_ == nullptr) return nullptr;
    s->share_ = curl_share_init();
    const bool ready = s->share_ != nullptr &&
                       curl_share_setopt(s->share_, CURLSHOPT_LOCKFUNC, &CurlSessionShare::Lock) == CURLSHE_OK &&
                       curl_share_setopt(s->share_, CURLSHOPT_UNLOCKFUNC, &CurlSessionShare::Unlock) == CURLSHE_OK &&
                       curl_share_setopt(s->share_, CURLSHOPT_USERDATA, s.get()) == CURLSHE_OK &&
                       curl_share_setopt(s->share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ready) {
        if (error) *error = "no libcurl share of TLS sessions";
        return nullptr;
    }
    s->scope_ = halvex::NewSessionScope();
    return s;
}

CurlSessionShare::~CurlSessionShare() {
    // Every transfer of the device has ended (its easy handle cleaned up) by now.
    if (share_ != nullptr && curl_share_cleanup(share_) != CURLSHE_OK)
        halvex::LogLine("halvex: a TLS session share was still in use at the end of its device");
    X509_STORE_free(store_);
}

void CurlSessionShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) static_cast<CurlSessionShare*>(self)->locks_[data].lock();
}

void CurlSessionShare::Unlock(CURL*, curl_lock_data data, void* self) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) static_cast<CurlSessionShare*>(self)->locks_[data].unlock();
}

CurlSessionShare* CurlSessions::Current() {
    const std::string file = halvex::TrustStoreFile(Settings().trustStore);
    std::string error;
    // The store in force (shared and kept by the process, so a cheap look-up).
    X509_STORE* inForce = halvex::AcquireFlaggedTrustStore(file, kCurlStoreFlags, &error);
    if (inForce == nullptr) return nullptr;
    X509_STORE_free(inForce);  // the cache keeps it; only its identity is compared
    std::lock_guard<std::mutex> lock(mutex_);
    if (!shares_.empty() && shares_.back()->store() == inForce) return shares_.back().get();
    std::unique_ptr<CurlSessionShare> share = CurlSessionShare::Create(file, &error);
    if (share == nullptr) return nullptr;
    shares_.push_back(std::move(share));
    return shares_.back().get();
}
