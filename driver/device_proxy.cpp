#include "driver/device_proxy.h"

#include <chrono>
#include <thread>
#include <vector>

#include "common/installation_settings.h"
#include "framework/string_time_helpers.h"
#include "webservice/DeviceServiceSoapProxy.h"
#include "webservice/client/ws_transport.h"

namespace halvex::driver {

ProxyTimeouts MainProxyTimeouts() {
    ProxyTimeouts t;
    t.receiveSeconds = 8;
    t.sendSeconds = 8;
    t.connectSeconds = 10;
    t.transferSeconds = 30;
    return t;
}

std::string DeviceServiceEndpoint(const std::string& addressText, const std::string& portText) {
    static const char kTemplate[] = "https://<IP><PORT>/device_ws/";
    // Each placeholder is replaced once by its text; the result is never longer than this.
    std::vector<char> withAddress(sizeof kTemplate + addressText.size() + 1);
    ReplaceAll(kTemplate, "<IP>", addressText.c_str(), withAddress.data(), withAddress.size());
    std::vector<char> whole(withAddress.size() + portText.size() + 1);
    ReplaceAll(withAddress.data(), "<PORT>", portText.c_str(), whole.data(), whole.size());
    return whole.data();
}

DeviceServiceSoapProxy* NewDeviceProxy(const ProxyTimeouts& timeouts, const std::string& endpoint) {
    auto* proxy = new DeviceServiceSoapProxy();
    proxy->soap->recv_timeout = timeouts.receiveSeconds;
    proxy->soap->send_timeout = timeouts.sendSeconds;
    proxy->soap->connect_timeout = timeouts.connectSeconds;
    proxy->soap->transfer_timeout = timeouts.transferSeconds;
    proxy->soap_endpoint = endpoint.c_str();
    return proxy;
}

void PrepareDeviceProxy(DeviceServiceSoapProxy* proxy, const std::string& sessionCookie) {
    // The transport trusts what it is handed: the installation's trust store.
    halvex_ws::SetTlsSettings(proxy->soap, halvex_ws::TlsSettings{Settings().trustStore});
    soap_free_cookies(proxy->soap);
    if (!sessionCookie.empty()) soap_getcookies(proxy->soap, sessionCookie.c_str());
}

void DeviceProxyDeleter::operator()(DeviceServiceSoapProxy* proxy) const {
    if (proxy == nullptr) return;
    proxy->destroy();
    delete proxy;
}

namespace {
// How long a wake goes on shutting down a marked call, and how often.
constexpr auto kWakeRepeatFor = std::chrono::milliseconds(50);
constexpr auto kWakeRepeatEvery = std::chrono::milliseconds(1);
}  // namespace

void CallSlot::Begin(DeviceServiceSoapProxy* proxy, int tag) {
    boost::mutex::scoped_lock lock(mutex_);
    proxy_ = proxy;
    tag_ = tag;
}

void CallSlot::End() {
    boost::mutex::scoped_lock lock(mutex_);
    proxy_ = nullptr;
}

void CallSlot::Wake(int tag) {
    const auto end = std::chrono::steady_clock::now() + kWakeRepeatFor;
    for (;;) {
        {
            boost::mutex::scoped_lock lock(mutex_);
            if (proxy_ == nullptr || (tag != kAnyTag && tag_ != tag)) return;
            proxy_->soap_force_close_socket();
        }
        if (std::chrono::steady_clock::now() >= end) return;
        std::this_thread::sleep_for(kWakeRepeatEvery);
    }
}

MarkedCall::MarkedCall(CallSlot& slot, int tag, DeviceServiceSoapProxy* proxy, const std::atomic<bool>& stop)
    : slot_(slot) {
    slot_.Begin(proxy, tag);
    // Read after the mark is published (see CallSlot).
    go_ = !stop.load();
}

MarkedCall::MarkedCall(CallSlot& slot, DeviceServiceSoapProxy* proxy, const std::atomic<bool>& stop,
                       const std::atomic<bool>& otherStop)
    : slot_(slot) {
    slot_.Begin(proxy);
    // Read after the mark is published (see CallSlot).
    go_ = !stop.load() && !otherStop.load();
}

}  // namespace halvex::driver
