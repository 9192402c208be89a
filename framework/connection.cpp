// The framework's connection operations over the four stream slots, the
// connected-stream mask and the tick thread's lifetime.
#include "framework/motion_thread.h"
#include "framework/network_camera.h"

int CNetworkCamera::Connect(unsigned idx) {
    if (idx >= kStreamCount) return rc(ResultCode::InvalidData);
    if (ResolveAddress()) UpdateData();

    int result = rc(ResultCode::Success);
    if (m_streams[idx]) result = m_streams[idx]->Connect();
    if (result != rc(ResultCode::Success) && result != rc(ResultCode::ConnectAccepted)) return result;

    if (m_connectedStreams.load() == 0) {
        DeliverMetadata(m_metadataGridWidth, m_metadataGridHeight);
        if (!m_motionThread.IsActive()) {
            m_lastFiveSecondRound = 0;
            if (m_motionThreadEnabled) StartMotionThread();
        }
        OnFirstStreamConnect();
    }
    m_connectedStreams |= 1u << idx;
    return result;
}

void CNetworkCamera::SetToDisconnect(unsigned idx) {
    if (idx < kStreamCount && m_streams[idx]) m_streams[idx]->SetToDisconnect();
}

int CNetworkCamera::Disconnect(unsigned idx) {
    SetToDisconnect(idx);
    if (idx >= kStreamCount) return rc(ResultCode::InvalidData);
    const int result = m_streams[idx] ? m_streams[idx]->Disconnect() : rc(ResultCode::Success);
    const uint32_t remaining = m_connectedStreams.fetch_and(~(1u << idx)) & ~(1u << idx);
    if (remaining == 0) RequestMotionThreadStop();
    return result;
}

void CNetworkCamera::DisconnectAll() {
    for (unsigned i = 0; i < kStreamCount; ++i) Disconnect(i);
    RequestMotionThreadStop();
}

void CNetworkCamera::StartMotionThread() {
    // A thread that is still ending (asked to stop, its last pass or callback not yet
    // returned) is not waited for here, under the device mutex: it goes on ticking.
    m_motionThread.Start();
}

void CNetworkCamera::RequestMotionThreadStop() {
    // A running pass sees the stop at its next check and the pause ends at once.
    m_motionThread.RequestStop();
}

void CNetworkCamera::StopMotionThread() {
    // Several callers may stop at the same time: each returns once the thread has ended. On
    // the tick thread itself this only asks.
    m_motionThread.Stop();
}

int CNetworkCamera::ForceKeyFrame(unsigned idx) {
    if (idx >= kStreamCount || !m_streams[idx]) return rc(ResultCode::NotConnected);
    return m_streams[idx]->ForceKeyFrame();
}

int CNetworkCamera::IsConnected(unsigned idx) {
    if (idx >= kStreamCount || !m_streams[idx]) return 0;
    return m_streams[idx]->IsConnected();
}

bool CNetworkCamera::IsCamConnected() {
    for (unsigned i = 0; i < kStreamCount; ++i) {
        if (IsConnected(i) != 0) return true;
    }
    return false;
}

int CNetworkCamera::DeviceConnect() { return rc(ResultCode::Success); }

void CNetworkCamera::DeviceSetToDisconnect() {
    for (unsigned i = 0; i < kStreamCount; ++i) SetToDisconnect(i);
}

int CNetworkCamera::DeviceDisconnect() {
    DisconnectAll();
    return rc(ResultCode::Success);
}

int CNetworkCamera::SendMsg(int value1, int value2) {
    for (const auto& stream : m_streams) {
        if (stream && stream->IsConnected() != 0) return stream->SendMsg(value1, value2);
    }
    return 0;
}
