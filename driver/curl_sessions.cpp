#include "driver/curl_sessions.h"

#include "common/installation_settings.h"
#include "common/tls_trust.h"

std::unique_ptr<CurlSessionShare> CurlSessionShare::Create(const std::string& file, std::string* error) {
    std::unique_ptr<CurlSessionShare> s(new CurlSessionShare);
    s->store_ = halvex::AcquireFlaggedTrustStore(file, kCurlStoreFlags, error);
    if (s->store_ == nullptr) return nullptr;
    s->core_ = new Core;
    CURLSH* share = s->core_->share = curl_share_init();
    const bool ready = share != nullptr &&
                       curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CurlSessionShare::Lock) == CURLSHE_OK &&
                       curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CurlSessionShare::Unlock) == CURLSHE_OK &&
                       curl_share_setopt(share, CURLSHOPT_USERDATA, s->core_) == CURLSHE_OK &&
                       curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ready) {
        if (error) *error = "no libcurl share of TLS sessions";
        return nullptr;
    }
    s->scope_ = halvex::NewSessionScope();
    return s;
}

CurlSessionShare::~CurlSessionShare() {
    if (core_ != nullptr && (core_->share == nullptr || curl_share_cleanup(core_->share) == CURLSHE_OK)) {
        delete core_;
    } else if (core_ != nullptr) {
        // Still in use by a handle that outlives the device: kept, reachable, for the process.
        static std::mutex keptMutex;
        static auto* kept = new std::vector<Core*>;
        std::lock_guard<std::mutex> lock(keptMutex);
        kept->push_back(core_);
    }
    X509_STORE_free(store_);
}

void CurlSessionShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void* core) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) static_cast<Core*>(core)->locks[data].lock();
}

void CurlSessionShare::Unlock(CURL*, curl_lock_data data, void* core) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) static_cast<Core*>(core)->locks[data].unlock();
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
