// Operations the framework leaves to the drivers: fixed answers.
#include "framework/network_camera.h"

namespace {
constexpr int kNotImplemented = rc(ResultCode::NotImplemented);
}  // namespace

int CNetworkCamera::PollIO() { return kNotImplemented; }
int CNetworkCamera::PollEvents() { return rc(ResultCode::Success); }
int CNetworkCamera::OnFirstStreamConnect() { return kNotImplemented; }
bool CNetworkCamera::GetCurrentConfig(std::string*) { return false; }
int CNetworkCamera::RefreshAlarmSources() { return kNotImplemented; }
int CNetworkCamera::RefreshSwitches() { return kNotImplemented; }
int CNetworkCamera::SavePreset(int) { return kNotImplemented; }
int CNetworkCamera::GoToPreset(int) { return kNotImplemented; }
int CNetworkCamera::SetDomeAuxState(intptr_t, intptr_t) { return kNotImplemented; }
int CNetworkCamera::SetWiperState(intptr_t) { return kNotImplemented; }
int CNetworkCamera::SetWashDome(intptr_t) { return kNotImplemented; }
int CNetworkCamera::SendOSDCommand(intptr_t) { return kNotImplemented; }
int CNetworkCamera::SetThermalDome(intptr_t) { return kNotImplemented; }
int CNetworkCamera::ScrollThermalDome() { return kNotImplemented; }
int CNetworkCamera::SetAuxValue(int, int) { return kNotImplemented; }
int CNetworkCamera::GetConfigInfo(char*, int, int*) { return kNotImplemented; }
int CNetworkCamera::SendTalk(int, const void*, int) { return kNotImplemented; }
int CNetworkCamera::TalkTurnOnOff(int, const void*, void*) { return kNotImplemented; }
int CNetworkCamera::PtzTour(intptr_t, intptr_t, intptr_t) { return kNotImplemented; }
int CNetworkCamera::OnStreamEvent(int, int, int, int, int, int) { return kNotImplemented; }
int CNetworkCamera::SET_DeviceBlob(intptr_t, intptr_t) { return kNotImplemented; }
int CNetworkCamera::SET_ChannelBlob(intptr_t, intptr_t) { return kNotImplemented; }
int CNetworkCamera::SET_EncoderBlob(intptr_t, intptr_t, intptr_t) { return kNotImplemented; }
int CNetworkCamera::SET_ProtocolBlob(intptr_t, intptr_t, intptr_t) { return kNotImplemented; }
int CNetworkCamera::GetConfiguration(char*, unsigned, int*, const char*, char*, unsigned) { return kNotImplemented; }
int CNetworkCamera::SendConfiguration(const void*, int) { return kNotImplemented; }
int CNetworkCamera::FirmwareUpgrade(const void*, int, int, int, int) { return kNotImplemented; }
uint64_t CNetworkCamera::GetDeviceTime() { return 0; }
int CNetworkCamera::OpenImportStream(int, int, uint64_t, uint64_t, uint64_t, int, int) { return 0; }
int CNetworkCamera::ReadImportStream(int, int, uint64_t, uint64_t, int, int, int*) { return 1; }
