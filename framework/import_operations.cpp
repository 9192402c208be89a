// The device's import operations: one import at a time, started, throttled and
// aborted by the host.
#include <boost/thread/lock_guard.hpp>

#include "framework/import_thread.h"
#include "framework/network_camera.h"

int CNetworkCamera::StartImport(int importId, int /*value2*/, uint64_t start, uint64_t end, int bandwidth,
                                int importArg) {
    if (!m_importSupported) return rc(ResultCode::NotImplemented);
    boost::lock_guard<boost::mutex> lock(m_importMutex);
    bool idle = false;
    if (!m_importRunning.compare_exchange_strong(idle, true)) return rc(ResultCode::ImportAlreadyRunning);
    // The previous import's thread has ended (it cleared the flag); its object goes now.
    m_importThread.reset();
    auto thread = std::make_shared<CNCImportThread>(start, end, bandwidth, importArg, importId, this);
    if (!thread->IsStarted()) {
        m_importRunning = false;
        return rc(ResultCode::InternalError);
    }
    m_importThread = std::move(thread);
    return rc(ResultCode::Success);
}

int CNetworkCamera::SetImportBandwidth(int importId, int bandwidth) {
    if (!m_importSupported) return rc(ResultCode::NotImplemented);
    boost::lock_guard<boost::mutex> lock(m_importMutex);
    if (!m_importRunning || !m_importThread || m_importThread->m_importId != importId) {
        return rc(ResultCode::InvalidData);
    }
    m_importThread->m_bandwidth = bandwidth < 1 ? 1 : bandwidth;
    return rc(ResultCode::Success);
}

int CNetworkCamera::AbortImport(int importId) {
    if (!m_importSupported) return rc(ResultCode::NotImplemented);
    boost::lock_guard<boost::mutex> lock(m_importMutex);
    if (!m_importRunning || !m_importThread || m_importThread->m_importId != importId) {
        return rc(ResultCode::InvalidData);
    }
    m_importThread->m_abort = true;
    return rc(ResultCode::Success);
}

int CNetworkCamera::ImportCamRemoteRecording(int /*value*/, int on) {
    if (!m_importSupported) return rc(ResultCode::NotImplemented);
    m_remoteRecording = on;
    return rc(ResultCode::Success);
}

void CNetworkCamera::EndRunningImport() {
    std::shared_ptr<CNCImportThread> thread;
    {
        boost::lock_guard<boost::mutex> lock(m_importMutex);
        thread = std::move(m_importThread);
    }
    thread.reset();  // sets the abort flag and waits for the thread
}
