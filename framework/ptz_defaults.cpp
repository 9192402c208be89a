// The framework's PTZ and lens operations: they only keep speeds and lens values;
// drivers send the moves.
#include "framework/network_camera.h"
#include "framework/ptz_commands.h"

using namespace halvex::framework::ptz;

int CNetworkCamera::Stop() {
    m_pan = 0;
    m_tilt = 0;
    m_zoom = 0;
    return rc(ResultCode::Success);
}

int CNetworkCamera::Move(int direction, unsigned speed) {
    if (direction >= kMoveLeft && direction <= kMoveDown) {
        unsigned v = 0;
        if (speed != 0) {
            const unsigned s = speed < 100u ? speed : 100u;
            const unsigned max = static_cast<unsigned>(m_ptzMaxSpeed[direction - kMoveLeft]);
            v = s * max / 100u;
            if (v == 0) v = 1;
        }
        const int signedV = static_cast<int>(v);
        switch (direction) {
            case kMoveLeft: m_pan = WrappingNeg(signedV); break;
            case kMoveRight: m_pan = signedV; break;
            case kMoveUp: m_tilt = signedV; break;
            case kMoveDown: m_tilt = WrappingNeg(signedV); break;
            default: break;
        }
    }
    if (m_ptzMoveLatch == 0) {
        m_ptzMoveLatch = 1;
        return rc(ResultCode::PtzWaitingForSecondMove);
    }
    const int result = StopPanTilt(m_pan, m_tilt);
    m_ptzMoveLatch = 0;
    return result;
}

int CNetworkCamera::StopPanTilt(int pan, int tilt) {
    m_pan = pan;
    m_tilt = tilt;
    return rc(ResultCode::Success);
}

int CNetworkCamera::Zoom(int direction, int speed) {
    if (direction == kZoomIn) m_zoom = speed;
    if (direction == kZoomOut) m_zoom = WrappingNeg(speed);
    return rc(ResultCode::Success);
}

int CNetworkCamera::SetAutoIris(int on) {
    m_autoIris = on;
    return rc(ResultCode::Success);
}

int CNetworkCamera::IncIris(int action, int amount) {
    if (m_autoIris != 0) SetAutoIris(0);
    if (action == kIrisOpen) m_iris = WrappingAdd(m_iris, amount);
    if (action == kIrisClose) m_iris = WrappingSub(m_iris, amount);
    return rc(ResultCode::Success);
}

int CNetworkCamera::SetAutoFocus(int on) {
    m_autoFocus = on;
    return rc(ResultCode::Success);
}

int CNetworkCamera::IncFocus(int action, int amount) {
    if (m_autoFocus != 0) SetAutoFocus(0);
    if (action == kFocusFar) m_focus = WrappingAdd(m_focus, amount);
    if (action == kFocusNear) m_focus = WrappingSub(m_focus, amount);
    return rc(ResultCode::Success);
}
