// PTZ and lens control: every change goes to the device as one timed nudge that
// carries all five values and the channel's control token.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "driver/halvex_models.h"
#include "framework/ptz_commands.h"
#include "webservice/DeviceServiceSoapProxy.h"

using namespace halvex::framework::ptz;

namespace {

// A move lasts this long on the device; no stop of a single axis is needed.
constexpr double kNudgeSeconds = 0.2;
// How long a stop waits for another web-service call of the device: once the last move's
// nudge has ended, the dome stands still anyway.
constexpr auto kStopLockWait = std::chrono::milliseconds(200);

constexpr int kSent = rc(ResultCode::Success);
constexpr int kNotSent = rc(ResultCode::CommunicationError);

// One web-service call that carries the control token; returns the engine's result.
using ControlledCall = std::function<int(DeviceServiceSoapProxy& proxy, const std::string& token)>;

// Sends with the token held now; when there is none or the device refuses it, takes
// control again and sends once more (also when taking control failed). The reply data
// is released after each call. Runs as a host call: a device stop ends the call under
// way and makes no further one.
// A stop (`stopping`) that finds the proxy busy for longer than a nudge lasts is not
// sent: it answers as sent, since every move sent before it has ended by then.
int SendWithControl(CHalvexBase& device, const halvex::driver::HostCallScope& hostCall,
                    const ControlledCall& call, bool stopping = false) {
    {
        boost::mutex::scoped_lock lock(device.proxyMutex, boost::defer_lock);
        if (stopping) {
            const auto end = std::chrono::steady_clock::now() + kStopLockWait;
            while (!lock.try_lock()) {
                if (std::chrono::steady_clock::now() >= end || hostCall.stopped()) return kSent;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } else {
            lock.lock();
        }
        if (device.mainProxy == nullptr) return kNotSent;
        if (!device.ptzControlId.empty()) {
            const halvex::driver::HostCallMark mark(device.mainProxy);
            if (!mark) return kNotSent;
            const int result = call(*device.mainProxy, device.ptzControlId);
            device.mainProxy->destroy();
            if (result == SOAP_OK) return kSent;
        }
    }
    if (hostCall.stopped()) return kNotSent;
    // Takes proxyMutex for its own calls.
    device.PTZTakeControl();
    boost::mutex::scoped_lock lock(device.proxyMutex);
    if (device.mainProxy == nullptr) return kNotSent;
    const halvex::driver::HostCallMark mark(device.mainProxy);
    if (!mark) return kNotSent;
    const int result = call(*device.mainProxy, device.ptzControlId);
    device.mainProxy->destroy();
    return result == SOAP_OK ? kSent : kNotSent;
}

}  // namespace

int CHalvexBase::SendPtzMove() {
    // Each value is read once, so the move sent is the one built here.
    const int pan = m_pan;
    const int tilt = m_tilt;
    const int zoom = m_zoom;
    const int focus = m_focus;
    const int iris = m_iris;
    // A move with every value 0 is a stop.
    const bool stopping = pan == 0 && tilt == 0 && zoom == 0 && focus == 0 && iris == 0;
    const halvex::driver::HostCallScope hostCall(hostCalls_);
    return SendWithControl(*this, hostCall, [&](DeviceServiceSoapProxy& proxy, const std::string& token) {
        _ns1__PTZMove request;
        _ns1__PTZMoveResponse response;
        request.ptzControlId = token;
        request.pan = pan / 100.0;
        request.tilt = tilt / 100.0;
        request.zoom = zoom / 100.0;
        request.focus = focus / 100.0;
        request.iris = iris / 100.0;
        request.duration = kNudgeSeconds;
        request.bNudge = true;
        return proxy.PTZMove(&request, &response);
    }, stopping);
}

int CHalvexBase::Stop() {
    m_pan = 0;
    m_tilt = 0;
    m_zoom = 0;
    m_iris = 0;
    m_focus = 0;
    return SendPtzMove();
}

int CHalvexBase::StopPanTilt(int pan, int tilt) {
    // Also the second half of a Move pair: both axes go out in one move.
    m_pan = pan;
    m_tilt = tilt;
    return SendPtzMove();
}

int CHalvexBase::Zoom(int direction, int speed) {
    if (m_zoom == 0 && speed == 0) return rc(ResultCode::Success);
    if (direction == kZoomIn) m_zoom = speed;
    if (direction == kZoomOut) m_zoom = WrappingNeg(speed);
    const int result = SendPtzMove();
    m_zoom = 0;  // zoom, iris and focus are sent once
    return result;
}

int CHalvexBase::IncIris(int action, int amount) {
    // A manual step ends automatic iris (a local setting; nothing is sent for it).
    if (m_autoIris != 0) SetAutoIris(0);
    if (action == kIrisOpen) m_iris = WrappingAdd(m_iris, amount);
    if (action == kIrisClose) m_iris = WrappingSub(m_iris, amount);
    const int result = SendPtzMove();
    m_iris = 0;
    return result;
}

int CHalvexBase::IncFocus(int action, int amount) {
    if (m_autoFocus != 0) SetAutoFocus(0);
    if (action == kFocusFar) m_focus = WrappingAdd(m_focus, amount);
    if (action == kFocusNear) m_focus = WrappingSub(m_focus, amount);
    const int result = SendPtzMove();
    m_focus = 0;
    return result;
}

// Presets cannot be stored on the device.
int CHalvexBase::SavePreset(int) { return kNotSent; }

int CHalvexBase::GoToPreset(int preset) {
    const std::string presetId = std::to_string(preset);
    const halvex::driver::HostCallScope hostCall(hostCalls_);
    return SendWithControl(*this, hostCall, [&](DeviceServiceSoapProxy& proxy, const std::string& token) {
        _ns1__PTZGotoPreset request;
        _ns1__PTZGotoPresetResponse response;
        request.ptzControlId = token;
        request.presetId = presetId;
        return proxy.PTZGotoPreset(&request, &response);
    });
}

int CHalvexCamera::GoToPreset(int preset) { return CHalvexBase::GoToPreset(WrappingAdd(preset, 1)); }
