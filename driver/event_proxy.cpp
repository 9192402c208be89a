// The event proxy of the analytic models: its creation, the marks around its calls,
// and the connection operations that start and stop the event traffic with the
// streams.
//
// Threads: the tick thread creates the proxy and makes every call on it, under
// eventProxyMutex. Host threads shut a call down (ForceCloseEventProxy, under
// eventStateMutex_ only, never waiting for a call) and delete the proxy after the
// event stop (a tick pass still under way finds it gone and makes none again), also on
// the tick thread itself when a host callback there disconnects the device: the tick
// operations hold no pointer into the proxy or its reply data while they call the host.
#include <chrono>
#include <thread>

#include "driver/device_proxy.h"
#include "driver/halvex_models.h"
#include "webservice/DeviceServiceSoapProxy.h"

namespace {

// The event proxy's time-outs: the device holds a poll up to 30 s; its whole answer
// comes within the poll's 60 s too (a device trickling it byte by byte is ended then).
halvex::driver::ProxyTimeouts EventProxyTimeouts() {
    halvex::driver::ProxyTimeouts t;
    t.receiveSeconds = 60;
    t.sendSeconds = 8;
    t.connectSeconds = 10;
    t.transferSeconds = 60;
    return t;
}

// How long a stop waits out a call that is starting while the stop comes.
constexpr auto kStartingCallWait = std::chrono::seconds(5);
constexpr auto kStartingCallSlice = std::chrono::milliseconds(2);

}  // namespace

CHalvexAnalytic::EventTarget CHalvexAnalytic::EventTargetNow() {
    boost::mutex::scoped_lock lock(eventStateMutex_);
    return eventTarget_;
}

void CHalvexAnalytic::CaptureEventTarget() {
    EventTarget target{m_ipText.Get(), HttpsPortText(), sessionCookie, liveVideoMediaId};
    boost::mutex::scoped_lock lock(eventStateMutex_);
    eventTarget_ = std::move(target);
}

void CHalvexAnalytic::CreateEventProxy() {
    const EventTarget target = EventTargetNow();
    boost::mutex::scoped_lock lock(eventProxyMutex);
    // Once the event stop is set (a disconnect deletes the proxy), a pass still under way
    // makes none again.
    if (eventProxy != nullptr || eventStop.load()) return;
    eventEndpointText_ = halvex::driver::DeviceServiceEndpoint(target.addressText, target.httpsPortText);
    DeviceServiceSoapProxy* proxy = halvex::driver::NewDeviceProxy(EventProxyTimeouts(), eventEndpointText_);
    halvex::driver::PrepareDeviceProxy(proxy, target.sessionCookie);
    boost::mutex::scoped_lock publish(eventStateMutex_);
    eventProxy = proxy;
}

void CHalvexAnalytic::DestroyEventProxy() {
    boost::mutex::scoped_lock lock(eventProxyMutex);
    DeviceServiceSoapProxy* proxy = nullptr;
    {
        boost::mutex::scoped_lock publish(eventStateMutex_);
        proxy = eventProxy;
        eventProxy = nullptr;
    }
    if (proxy != nullptr) {
        proxy->destroy();
        delete proxy;
    }
}

bool CHalvexAnalytic::BeginEventCall() {
    // Published before the stop is read; StopEventTraffic sets the stop before it reads
    // this: either the call sees the stop, or the stop sees the call and shuts it down.
    eventCallActive_.store(true);
    if (eventStop.load()) {
        eventCallActive_.store(false);
        return false;
    }
    return true;
}

void CHalvexAnalytic::EndEventCall() { eventCallActive_.store(false); }

void CHalvexAnalytic::ForceCloseEventProxy() {
    boost::mutex::scoped_lock lock(eventStateMutex_);
    if (eventProxy != nullptr) eventProxy->soap_force_close_socket();
}

void CHalvexAnalytic::StopEventTraffic() {
    eventStop.store(true);
    ForceCloseEventProxy();
    // A call that began just before the stop may not have opened its connection when the
    // shutdown came: shut it down again until it has ended.
    const auto end = std::chrono::steady_clock::now() + kStartingCallWait;
    while (eventCallActive_.load() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(kStartingCallSlice);
        ForceCloseEventProxy();
    }
}

void CHalvexAnalytic::CaptureTickState() { CaptureEventTarget(); }

int CHalvexAnalytic::Connect(unsigned idx) {
    eventStop.store(false);
    // Quit sets the event stop once: one that began before the clear is seen here, one
    // after it sets the stop again.
    if (m_life.Quitting()) {
        eventStop.store(true);
        return rc(ResultCode::NotConnected);
    }
    const int result = CHalvexBase::Connect(idx);
    // Also for a Connect that ended before the tick thread's start.
    CaptureEventTarget();
    return result;
}

void CHalvexAnalytic::StartTickThreadIfDue(bool firstStream, int result) {
    // The tick's first pass creates the event proxy from this target, at once.
    CaptureEventTarget();
    CHalvexBase::StartTickThreadIfDue(firstStream, result);
}

int CHalvexAnalytic::Disconnect(unsigned idx) {
    // No stream has that index: the driver's answer for it, and nothing stops.
    if (idx >= kStreamCount) return CHalvexBase::Disconnect(idx);
    // The last stream stops the event traffic, also before the tick thread has made the
    // event proxy: its first call then never starts.
    if (m_connectedStreams.load() == (1u << idx)) StopEventTraffic();
    CHalvexBase::Disconnect(idx);
    if (m_connectedStreams.load() == 0) {
        bool hasProxy = false;
        {
            boost::mutex::scoped_lock lock(eventStateMutex_);
            hasProxy = eventProxy != nullptr;
        }
        if (hasProxy) {
            StopEventTraffic();
            DestroyEventProxy();
        }
    }
    return rc(ResultCode::Success);
}

void CHalvexAnalytic::RequestStopAll() {
    eventStop.store(true);
    ForceCloseEventProxy();
    AbortFirmwareUpload();
    CHalvexBase::RequestStopAll();
    // After the import's abort: its web-service call under way is shut down too.
    HaltImport();
}

void CHalvexAnalytic::DeviceSetToDisconnect() {
    // A firmware upload of the device ends too (its final report says it was aborted), and
    // so does talk-back: a turn-on or a send in progress returns at once.
    AbortFirmwareUpload();
    talk.End(false);
    CHalvexBase::DeviceSetToDisconnect();
}

int CHalvexAnalytic::DeviceDisconnect() {
    eventStop.store(true);
    // The import starts no further call; the one under way fails at once, as does every
    // call of the host on the main proxy (each shut down in its own slot, never another's).
    HaltImport();
    hostCalls_.StopAll();
    DisconnectAll();
    // Talk-back ends with the device; its socket is closed once no call uses it.
    talk.End(true);
    return rc(ResultCode::Success);
}
