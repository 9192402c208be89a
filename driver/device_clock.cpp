// The device clock as the import thread reads it, and the time conversions it needs.
#include "driver/device_clock.h"

#include <limits>

#include "driver/device_proxy.h"
#include "driver/halvex_models.h"
#include "webservice/DeviceServiceSoapProxy.h"

namespace halvex::driver {

namespace {
constexpr int64_t kUnixEpochUs = 11644473600000000;  // 1601 to 1970 in microseconds
constexpr int64_t kUnixEpochSeconds = 11644473600;
constexpr int64_t kUnitsPerSecond = 10000000;
}  // namespace

uint64_t DeviceTicksToFileTime(int64_t ticks) {
    // The ticks come from the device: out of range reads as unknown, never as wrapped arithmetic.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    if (ticks < -kUnixEpochUs || ticks > kMax / 10 - kUnixEpochUs) return 0;
    return static_cast<uint64_t>((ticks + kUnixEpochUs) * 10);
}

int64_t FileTimeToUnixSeconds(uint64_t fileTime) {
    return static_cast<int64_t>(fileTime) / kUnitsPerSecond - kUnixEpochSeconds;
}

}  // namespace halvex::driver

uint64_t CHalvexAnalytic::GetDeviceTime() {
    if (ImportStopped()) return 0;
    {
        // Without a main proxy the device was never connected: no clock to read.
        boost::mutex::scoped_lock lock(proxyMutex);
        if (mainProxy == nullptr) return 0;
    }
    // The clock has a proxy of its own, to the device and with the session of the last
    // Connect: the import reads it for every frame, and the host's calls on the main
    // proxy (PTZ, talk-back) must not queue behind it.
    const EventTarget target = EventTargetNow();
    const std::string endpoint = halvex::driver::DeviceServiceEndpoint(target.addressText, target.httpsPortText);
    boost::mutex::scoped_lock lock(clockProxyMutex_);
    if (!clockProxy_ || endpoint != clockEndpoint_) {
        clockProxy_.reset();
        clockEndpoint_ = endpoint;
        clockProxy_.reset(halvex::driver::NewDeviceProxy(halvex::driver::MainProxyTimeouts(), clockEndpoint_));
    }
    halvex::driver::PrepareDeviceProxy(clockProxy_.get(), target.sessionCookie);
    uint64_t clock = 0;
    {
        const halvex::driver::MarkedCall call(importCall_, ImportCallTag(), clockProxy_.get(), m_importThread.m_stop);
        _ns1__GetTime request;
        _ns1__GetTimeResponse response;
        if (call && clockProxy_->GetTime(&request, &response) == SOAP_OK && response.GetTimeResult != nullptr) {
            clock = halvex::driver::DeviceTicksToFileTime(response.GetTimeResult->ticks);
        }
    }
    clockProxy_->destroy();
    return clock;
}
