// The host's callback registrations: each setter only stores its arguments.
#include "framework/network_camera.h"

void CNetworkCamera::SetVideoClbk(VideoClbk fn, void* ctxA, void* ctxB) {
    m_videoClbk = fn;
    m_videoCtxA = ctxA;
    m_videoCtxB = ctxB;
}

void CNetworkCamera::SetAudioClbk(AudioClbk fn, void* ctxA, void* ctxB) {
    m_audioClbk = fn;
    m_audioCtxA = ctxA;
    m_audioCtxB = ctxB;
}

void CNetworkCamera::SetDisconnectClbk(DisconnectClbk fn, void* ctxA, void* ctxB) {
    m_disconnectClbk = fn;
    m_disconnectCtxA = ctxA;
    m_disconnectCtxB = ctxB;
}

void CNetworkCamera::SetDomeDataClbk(DomeDataClbk fn, void* ctxA, void* ctxB) {
    m_domeDataClbk = fn;
    m_domeDataCtxA = ctxA;
    m_domeDataCtxB = ctxB;
}

void CNetworkCamera::SetAlarmClbk(AlarmClbk fn, AlarmStateClbk fn2, void* ctxA, void* ctxB) {
    m_alarmClbk = fn;
    m_alarmStateClbk = fn2;
    m_alarmCtxA = ctxA;
    m_alarmCtxB = ctxB;
}

void CNetworkCamera::SetAuxClbk(AuxClbk fn, AuxStateClbk fn2, void* ctxA, void* ctxB) {
    m_auxClbk = fn;
    m_auxStateClbk = fn2;
    m_auxCtxA = ctxA;
    m_auxCtxB = ctxB;
}

void CNetworkCamera::SetMetaDataClbk(MetaDataClbk fn, void* ctxA, void* ctxB) {
    m_metaDataClbk = fn;
    m_metaDataCtxA = ctxA;
    m_metaDataCtxB = ctxB;
}

void CNetworkCamera::SetConfigChangedClbk(ConfigChangedClbk fn, void* ctxA, void* ctxB) {
    m_configChangedClbk = fn;
    m_configChangedCtxA = ctxA;
    m_configChangedCtxB = ctxB;
}

void CNetworkCamera::SetFwUploadClbk(FwUploadClbk fn, void* ctxA, void* ctxB) {
    m_fwUploadClbk = fn;
    m_fwUploadCtxA = ctxA;
    m_fwUploadCtxB = ctxB;
}

void CNetworkCamera::SetErrorLogClbk(ErrorLogClbk fn, void* ctx) {
    m_errorLogClbk = fn;
    m_errorLogCtx = ctx;
}

void CNetworkCamera::SetImportClbk(ImportVideoClbk video, ImportAudioClbk audio, ImportMetaDataClbk metadata,
                                   ImportStatusClbk status, void* ctxA, void* ctxB) {
    m_importVideoClbk = video;
    m_importAudioClbk = audio;
    m_importMetaDataClbk = metadata;
    m_importStatusClbk = status;
    m_importCtxA = ctxA;
    m_importCtxB = ctxB;
}
