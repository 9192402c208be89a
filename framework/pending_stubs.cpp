// Temporary definitions until the framework's own files provide them.
#include "framework/network_camera.h"

CNetworkCamera::~CNetworkCamera() = default;
bool CNetworkCamera::IsKeyFrame(const unsigned char*, int, int) { return false; }
void CNetworkCamera::SetVideoClbk(VideoClbk fn, void* a, void* b) { m_videoClbk = fn; m_videoCtxA = a; m_videoCtxB = b; }
void CNetworkCamera::SetAudioClbk(AudioClbk fn, void* a, void* b) { m_audioClbk = fn; m_audioCtxA = a; m_audioCtxB = b; }
void CNetworkCamera::SetDisconnectClbk(DisconnectClbk fn, void* a, void* b) { m_disconnectClbk = fn; m_disconnectCtxA = a; m_disconnectCtxB = b; }
void CNetworkCamera::SetDomeDataClbk(DomeDataClbk fn, void* a, void* b) { m_domeDataClbk = fn; m_domeDataCtxA = a; m_domeDataCtxB = b; }
void CNetworkCamera::SetAlarmClbk(AlarmClbk fn, AlarmStateClbk fn2, void* a, void* b) { m_alarmClbk = fn; m_alarmStateClbk = fn2; m_alarmCtxA = a; m_alarmCtxB = b; }
void CNetworkCamera::SetAuxClbk(AuxClbk fn, AuxStateClbk fn2, void* a, void* b) { m_auxClbk = fn; m_auxStateClbk = fn2; m_auxCtxA = a; m_auxCtxB = b; }
void CNetworkCamera::SetMetaDataClbk(MetaDataClbk fn, void* a, void* b) { m_metaDataClbk = fn; m_metaDataCtxA = a; m_metaDataCtxB = b; }
void CNetworkCamera::SetConfigChangedClbk(ConfigChangedClbk fn, void* a, void* b) { m_configChangedClbk = fn; m_configChangedCtxA = a; m_configChangedCtxB = b; }
void CNetworkCamera::SetFwUploadClbk(FwUploadClbk fn, void* a, void* b) { m_fwUploadClbk = fn; m_fwUploadCtxA = a; m_fwUploadCtxB = b; }
void CNetworkCamera::SetErrorLogClbk(ErrorLogClbk fn, void* ctx) { m_errorLogClbk = fn; m_errorLogCtx = ctx; }
void CNetworkCamera::SetImportClbk(ImportVideoClbk v, ImportAudioClbk au, ImportMetaDataClbk m, ImportStatusClbk s, void* a, void* b) {
    m_importVideoClbk = v; m_importAudioClbk = au; m_importMetaDataClbk = m; m_importStatusClbk = s; m_importCtxA = a; m_importCtxB = b;
}
int CNetworkCamera::DeviceConnect() { return 0; }
void CNetworkCamera::DeviceSetToDisconnect() { for (unsigned i = 0; i < kStreamCount; ++i) SetToDisconnect(i); }
int CNetworkCamera::DeviceDisconnect() { DisconnectAll(); return 0; }
int CNetworkCamera::Connect(unsigned idx) { if (idx >= kStreamCount) return 1; m_connectedStreams |= 1u << idx; return 0; }
void CNetworkCamera::SetToDisconnect(unsigned) {}
int CNetworkCamera::Disconnect(unsigned idx) { SetToDisconnect(idx); if (idx >= kStreamCount) return 1; m_connectedStreams &= ~(1u << idx); return 0; }
int CNetworkCamera::ForceKeyFrame(unsigned) { return 3; }
int CNetworkCamera::IsConnected(unsigned) { return 0; }
bool CNetworkCamera::IsCamConnected() { for (unsigned i = 0; i < kStreamCount; ++i) if (IsConnected(i)) return true; return false; }
int CNetworkCamera::UpdateData() { return 0; }
int CNetworkCamera::SendMsg(int, int) { return 0; }
int CNetworkCamera::Stop() { m_pan = m_tilt = m_zoom = 0; return 0; }
int CNetworkCamera::Move(int, unsigned) { return 15; }
int CNetworkCamera::StopPanTilt(int pan, int tilt) { m_pan = pan; m_tilt = tilt; return 0; }
int CNetworkCamera::Zoom(int, int) { return 0; }
int CNetworkCamera::SetAutoIris(int on) { m_autoIris = on; return 0; }
int CNetworkCamera::IncIris(int, int) { return 0; }
int CNetworkCamera::SetAutoFocus(int on) { m_autoFocus = on; return 0; }
int CNetworkCamera::IncFocus(int, int) { return 0; }
void CNetworkCamera::DisconnectAll() { for (unsigned i = 0; i < kStreamCount; ++i) Disconnect(i); }
int CNetworkCamera::StartImport(int, int, uint64_t, uint64_t, int, int) { return 2; }
int CNetworkCamera::SetImportBandwidth(int, int) { return 2; }
int CNetworkCamera::AbortImport(int) { return 2; }
int CNetworkCamera::ImportCamRemoteRecording(int, int) { return 2; }
void CNetworkCamera::AlarmOn(int, const std::string&, int, int) {}
void CNetworkCamera::AlarmOff(int) {}
void CNetworkCamera::SetAlarmState(int, int, int, int, int) {}
void CNetworkCamera::ExpireAlarms(uint64_t) {}
void CNetworkCamera::AuxOn(int, const std::string&, int) {}
void CNetworkCamera::AuxOff(int) {}
void CNetworkCamera::SetAuxState(int, int) {}
void CNetworkCamera::ExpireAuxEvents(uint64_t) {}
void CNetworkCamera::DeliverMetadata(int, int) {}
void CNetworkCamera::EndRunningImport() {}
