#include "plugin/registration.h"

#include <curl/curl.h>
#include <cxxabi.h>
#include <openssl/crypto.h>
#include <stdsoap2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/thread/mutex.hpp>

#include "platform/win_time.h"
#include "common/installation_settings.h"
#include "driver/login_table.h"
#include "framework/clock.h"
#include "framework/plugin_threads.h"
#include "plugin/model_table.h"

// This library's handle for __cxa_atexit (defined by the C runtime's start files).
extern void* __dso_handle;

namespace {

struct Description {
    std::atomic<const char*> text{nullptr};
    std::atomic<int32_t> size{0};
};
Description g_descriptions[kModelCount];

// One mutex per lock number the TLS library asks for; sized once at registration.
std::vector<std::shared_ptr<boost::mutex>> g_tlsLocks;

}  // namespace

void TlsLockingCallback(int mode, int n, const char*, int) {
    if (n < 0 || static_cast<size_t>(n) >= g_tlsLocks.size()) return;
    if (mode & CRYPTO_LOCK) {
        g_tlsLocks[n]->lock();
    } else {
        g_tlsLocks[n]->unlock();
    }
}

unsigned long TlsThreadIdCallback() { return halvex::platform::GetCurrentThreadId(); }

int TlsLockCount() { return static_cast<int>(g_tlsLocks.size()); }

void CapabilityDescription(int model, const char** text, int32_t* size) {
    if (model < 0 || static_cast<size_t>(model) >= kModelCount) return;
    if (text != nullptr) *text = g_descriptions[model].text.load();
    if (size != nullptr) *size = g_descriptions[model].size.load();
}

void ResetCapabilityDescriptions() {
    for (auto& d : g_descriptions) {
        d.text = nullptr;
        d.size = 0;
    }
}

void RegisterPlugin(unsigned char* first, unsigned char* modelCount, halvex::platform::HMODULE module) {
    using namespace halvex::platform;
    if (first != nullptr) *first = 20;
    if (modelCount != nullptr) *modelCount = static_cast<unsigned char>(kModelCount);

    LoadInstallationSettings();
    soap_ssl_init();

    for (size_t n = 0; n < kModelCount; ++n) {
        HRSRC resource = FindResourceW(module, kModels[n].resourceId, L"XMLFILE");
        if (resource == nullptr) return;
        HGLOBAL loaded = LoadResource(module, resource);
        if (loaded == nullptr) return;
        g_descriptions[n].size = static_cast<int32_t>(SizeofResource(module, resource));
        g_descriptions[n].text = static_cast<const char*>(LockResource(loaded));
    }

    curl_global_init(CURL_GLOBAL_ALL);

    g_tlsLocks.clear();
    const int count = CRYPTO_num_locks();
    for (int i = 0; i < count; ++i) g_tlsLocks.push_back(std::make_shared<boost::mutex>());
    // OpenSSL 3 is thread-safe by itself: these two are no-op macros there, kept
    // so that the library installs its callbacks wherever they still exist.
    CRYPTO_set_locking_callback(TlsLockingCallback);
    CRYPTO_set_id_callback(TlsThreadIdCallback);

    // The end of the process runs its exit handlers newest first: the plug-in's threads
    // are stopped and waited for before the TLS library's clean-up (registered by the
    // initialisation above) and before the statics those threads use, which are made
    // here first if they are not yet. An unload runs the same from the library's own
    // destructor.
    static std::once_flag atExit;
    std::call_once(atExit, [] {
        halvex::framework::SystemClock().SteadyNow();
        LoginTable::Shared();
        // Tied to this library (as atexit from a library is, but not where a sanitizer
        // replaces atexit): an unload before the end runs it, or drops it.
        abi::__cxa_atexit([](void*) { halvex::framework::EndPluginThreads(); }, nullptr, &__dso_handle);
    });
}
