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
    boost::lock_guard<boost::mutex> lock(m_importMutex);
    if (!m_importRunning || m_importThread.m_importId != importId) return rc(ResultCode::InvalidData);
    m_importThread.Abort();  // also ends a pacing pause at once
    return rc(ResultCode::Success);
}

int CNetworkCamera::ImportCamRemoteRecording(int /*value*/, int on) {
    if (!m_importSupported) return rc(ResultCode::NotImplemented);
    m_remoteRecording = on;
    return rc(ResultCode::Success);
}

void CNetworkCamera::HaltRunningImport() {
    boost::lock_guard<boost::mutex> lock(m_importMutex);
    if (m_importRunning) m_importThread.Halt();
}

void CNetworkCamera::EndRunningImport() {
    // Without the import lock: the import's status callbacks may throttle or abort.
    m_importThread.Stop();
}
