// The device's import operations: one import at a time, started, throttled and
// aborted by the host.
#include <boost/thread/lock_guard.hpp>

#include "framework/import_thread.h"
#include "framework/network_camera.h"

int CNetworkCamera::StartImport(int importId, int /*value2*/, uint64_t start, uint64_t end, int bandwidth,
                                int importArg) {
    if (!m_importSupported) return rc(ResultCode::NotImplemented);
    boost::lock_guard<boost::mutex> lock(m_importMutex);
    // The flag is cleared before an import's final status goes out, so the host may start
    // the next import from inside that callback.
    if (m_importRunning) return rc(ResultCode::ImportAlreadyRunning);
    m_importRunning = true;
    if (!m_importThread.Start(start, end, bandwidth, importArg, importId)) {
        m_importRunning = false;
        return rc(ResultCode::InternalError);
    }
    return rc(ResultCode::Success);
}

int CNetworkCamera::SetImportBandwidth(int importId, int bandwidth) {
    if (!m_importSupported) return rc(ResultCode::NotImplemented);
    boost::lock_guard<boost::mutex> lock(m_importMutex);
    if (!m_importRunning || m_importThread.m_importId != importId) return rc(ResultCode::InvalidData);
    m_importThread.m_bandwidth = bandwidth < 1 ? 1 : bandwidth;
    return rc(ResultCode::Success);
}

int CNetworkCamera::AbortImport(int importId) {
    if (!m_importSupported) return rc(ResultCode::NotImplemented);
    CNCImportThread::Aim aim;
    {
        boost::lock_guard<boost::mutex> lock(m_importMutex);
        if (!m_importRunning || m_importThread.m_importId != importId) return rc(ResultCode::InvalidData);
        aim = m_importThread.Abort();  // also ends a pacing pause at once
    }
    // Without the lock (the import's final status may start the next import): only what the
    // aborted import waits in is woken.
    WakeImport(aim.ticket);
    // Inside a callback of this device (an import callback, say) the abort only asks, as every
    // stop there does. From any other thread it returns once the import has delivered its last
    // callback, unless that wait would close a cycle of waits.
    if (!CalledInsideThisDevice() && !m_importThread.OnImportThread()) m_importThread.WaitFor(aim);
    return rc(ResultCode::Success);
}

int CNetworkCamera::ImportCamRemoteRecording(int /*value*/, int on) {
    if (!m_importSupported) return rc(ResultCode::NotImplemented);
    m_remoteRecording = on;
    return rc(ResultCode::Success);
}

uint64_t CNetworkCamera::HaltRunningImport() {
    boost::lock_guard<boost::mutex> lock(m_importMutex);
    if (m_importRunning) m_importThread.Halt();
    return m_importThread.m_ticket.load();
}

void CNetworkCamera::WakeImport(uint64_t) {}

bool CNetworkCamera::CalledInsideThisDevice() const {
    // The export call holds the device once; a callback of it, or a thread of it, once more.
    int holds = 0;
    for (const halvex::framework::DeviceLifetime* held : halvex::framework::DeviceLifetime::HeldOnThisThread()) {
        if (held == &m_life) ++holds;
    }
    return holds > 1;
}

void CNetworkCamera::EndRunningImport() {
    // Without the import lock: the import's status callbacks may throttle or abort.
    m_importThread.Stop();
}
