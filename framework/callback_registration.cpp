// The host's callback registrations: each setter only stores its arguments, as one record.
#include "framework/network_camera.h"

void CNetworkCamera::SetVideoClbk(VideoClbk fn, void* ctxA, void* ctxB) { m_videoClbk.Set({fn, ctxA, ctxB}); }

void CNetworkCamera::SetAudioClbk(AudioClbk fn, void* ctxA, void* ctxB) { m_audioClbk.Set({fn, ctxA, ctxB}); }

void CNetworkCamera::SetDisconnectClbk(DisconnectClbk fn, void* ctxA, void* ctxB) {
    m_disconnectClbk.Set({fn, ctxA, ctxB});
}

void CNetworkCamera::SetDomeDataClbk(DomeDataClbk fn, void* ctxA, void* ctxB) { m_domeDataClbk.Set({fn, ctxA, ctxB}); }

void CNetworkCamera::SetAlarmClbk(AlarmClbk fn, AlarmStateClbk fn2, void* ctxA, void* ctxB) {
    m_alarmClbk.Set({fn, fn2, ctxA, ctxB});
}

void CNetworkCamera::SetAuxClbk(AuxClbk fn, AuxStateClbk fn2, void* ctxA, void* ctxB) {
    m_auxClbk.Set({fn, fn2, ctxA, ctxB});
}

void CNetworkCamera::SetMetaDataClbk(MetaDataClbk fn, void* ctxA, void* ctxB) { m_metaDataClbk.Set({fn, ctxA, ctxB}); }

void CNetworkCamera::SetConfigChangedClbk(ConfigChangedClbk fn, void* ctxA, void* ctxB) {
    m_configChangedClbk.Set({fn, ctxA, ctxB});
}

void CNetworkCamera::SetFwUploadClbk(FwUploadClbk fn, void* ctxA, void* ctxB) { m_fwUploadClbk.Set({fn, ctxA, ctxB}); }

void CNetworkCamera::SetErrorLogClbk(ErrorLogClbk fn, void* ctx) { m_errorLogClbk.Set({fn, ctx}); }

void CNetworkCamera::SetImportClbk(ImportVideoClbk video, ImportAudioClbk audio, ImportMetaDataClbk metadata,
                                   ImportStatusClbk status, void* ctxA, void* ctxB) {
    m_importClbk.Set({video, audio, metadata, status, ctxA, ctxB});
}
