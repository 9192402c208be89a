// Creation and preparation of the device web-service proxies. The main proxy and
// the event proxy are set up here alike: time-outs, the endpoint, the session cookie
// and TLS that verifies the device against the installation's trust store.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <boost/thread/mutex.hpp>

class DeviceServiceSoapProxy;

namespace halvex::driver {

struct ProxyTimeouts {
    int receiveSeconds = 0;
    int sendSeconds = 0;
    int connectSeconds = 0;
    int transferSeconds = 0;  // 0: no limit on a whole message
};

// The main proxy's time-outs (and those of the other proxies that make the same calls):
// the receive time-out counts silence only; a device trickling bytes is ended by the
// whole message's bound.
ProxyTimeouts MainProxyTimeouts();

// "https://<address><port text>/device_ws/" (the port text carries its own colon).
std::string DeviceServiceEndpoint(const std::string& addressText, const std::string& portText);

// A new proxy with these time-outs for `endpoint`. The proxy keeps a pointer to the
// text: the caller keeps it alive as long as the proxy exists.
DeviceServiceSoapProxy* NewDeviceProxy(const ProxyTimeouts& timeouts, const std::string& endpoint);

// Before a call (the proxy's mutex held): the session cookie as the proxy's only
// cookie, and the installation's trust store as the proxy's TLS settings; every
// "https" call of the transport applies them before it connects.
void PrepareDeviceProxy(DeviceServiceSoapProxy* proxy, const std::string& sessionCookie);

// Owns a proxy: releases its reply data and deletes it.
struct DeviceProxyDeleter {
    void operator()(DeviceServiceSoapProxy* proxy) const;
};
using OwnedDeviceProxy = std::unique_ptr<DeviceServiceSoapProxy, DeviceProxyDeleter>;

// The web-service call that one piece of work (an import, say) has under way, so that
// a stop on another thread shuts it down. The working thread marks each call
// (MarkedCall) and checks the stop after marking; the stopping thread sets the stop
// first and then wakes the slot: either the call sees the stop, or the wake sees the call.
// A wake touches only the call it was asked to end: the mark is made and ended while the
// proxy's own lock is held (no other call of the proxy runs meanwhile), and the proxy's
// transport shuts down only the descriptor it has published for its open connection,
// which the owning thread unpublishes under the transport's lock before closing it.
class CallSlot {
public:
    static constexpr int kAnyTag = -1;
    // `tag` names what the call is for (a stream index, say), so a wake meant for one
    // piece of work never ends another's call in the same slot.
    void Begin(DeviceServiceSoapProxy* proxy, int tag = kAnyTag);
    void End();
    // Any thread, after setting the work's stop: shuts the marked call's connection
    // down (its own thread closes it), when its tag is `tag` (any with kAnyTag). A call
    // that is only being started may not have a connection for the shutdown yet, so the
    // wake repeats for a few milliseconds while the call stays marked.
    void Wake(int tag = kAnyTag);

private:
    boost::mutex mutex_;
    DeviceServiceSoapProxy* proxy_ = nullptr;
    int tag_ = kAnyTag;
};

// Marks one call in a slot for its scope; false when the stop came first (the call
// must not be made then).
class MarkedCall {
public:
    MarkedCall(CallSlot& slot, DeviceServiceSoapProxy* proxy, const std::atomic<bool>& stop)
        : MarkedCall(slot, proxy, stop, stop) {}
    // A call marked with a tag (CallSlot::Wake ends it only for that tag).
    MarkedCall(CallSlot& slot, int tag, DeviceServiceSoapProxy* proxy, const std::atomic<bool>& stop);
    // A call that two stops end (either one set is a stop).
    MarkedCall(CallSlot& slot, DeviceServiceSoapProxy* proxy, const std::atomic<bool>& stop,
               const std::atomic<bool>& otherStop);
    ~MarkedCall() { slot_.End(); }
    MarkedCall(const MarkedCall&) = delete;
    MarkedCall& operator=(const MarkedCall&) = delete;
    explicit operator bool() const { return go_; }

private:
    CallSlot& slot_;
    bool go_;
};

}  // namespace halvex::driver
