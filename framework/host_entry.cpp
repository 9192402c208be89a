// How the host's connection exports and Quit enter the device: the operation under the
// device mutex, the joins of stopped threads outside it, and the deferred end of a
// device that is quit from inside one of its own callbacks.
#include <thread>

#include <boost/thread/lock_guard.hpp>

#include "framework/network_camera.h"

using halvex::framework::DeviceLifetime;

namespace {

// Runs `op` under the device mutex; unless the caller is inside a callback of the device
// or on one of its threads, joins the threads that were asked to stop, before and after,
// without the mutex.
template <typename Op>
int UnderDeviceMutex(CNetworkCamera& device, Op op) {
    DeviceLifetime::Hold hold(device.m_life);
    const bool mayJoin = !hold.Nested();
    // A callback that an operation under the mutex delivers on this thread calls in
    // again: the operation runs within the outer one, which holds the mutex already.
    if (device.m_mutexOwner.load() == std::this_thread::get_id()) return op();
    if (mayJoin) device.JoinStoppedThreads();
    int result = 0;
    {
        boost::lock_guard<boost::mutex> lock(device.m_mutex);
        device.m_mutexOwner = std::this_thread::get_id();
        result = op();
        device.m_mutexOwner = std::thread::id();
    }
    device.DeliverPendingMetadata();  // no host callback runs under the device mutex
    if (mayJoin) device.JoinStoppedThreads();
    return result;
}

}  // namespace

int CNetworkCamera::HostConnect(unsigned idx) {
    if (idx >= kStreamCount) return rc(ResultCode::InvalidData);
    // A Connect that waited for the mutex while Quit began connects nothing (the operation
    // looks again once it has cleared its stream's stop).
    return UnderDeviceMutex(*this, [&] { return m_life.Quitting() ? rc(ResultCode::NotConnected) : Connect(idx); });
}

int CNetworkCamera::HostDisconnect(unsigned idx) {
    // The stop request reaches the stream even while another thread holds the mutex.
    SetToDisconnect(idx);
    if (idx >= kStreamCount) return rc(ResultCode::InvalidData);
    return UnderDeviceMutex(*this, [&] { return Disconnect(idx); });
}

int CNetworkCamera::HostDeviceConnect() {
    return UnderDeviceMutex(*this, [&] { return DeviceConnect(); });
}

int CNetworkCamera::HostDeviceDisconnect() {
    DeviceSetToDisconnect();
    return UnderDeviceMutex(*this, [&] { return DeviceDisconnect(); });
}

int CNetworkCamera::HostUpdateData() {
    return UnderDeviceMutex(*this, [&] { return UpdateData(); });
}

void CNetworkCamera::HostQuit() {
    DeviceLifetime::Hold hold(m_life);
    if (!m_life.BeginQuit()) return;  // a Quit is under way already
    const bool inside = hold.Nested();
    // From inside, the host is done with the device now: nothing more reaches it.
    if (inside) ClearCallbacks();
    RequestStopAll();
    // From outside, the threads end (and deliver their last callbacks) while this waits;
    // then this call is the last holder and destroys the device as it returns. A wait that
    // would never end (a holder inside a callback waits for this thread: callbacks of two
    // devices quitting each other) is not made: this Quit then ends as one from inside.
    const bool waited = m_life.ReleaseHandle(!inside);
    if (waited && !inside) return;
    if (!waited) ClearCallbacks();
    // No callback starts now; one that read its record before the clearing may still be
    // about to call, or be running, on another thread: the host may free its user data as
    // this returns, so those end first (but for one that waits for this thread).
    m_life.WaitForOtherDeliveries();
}

void CNetworkCamera::DestroyAfterQuit(void* object) {
    // Every thread of the device has returned and no export call holds it any more.
    auto* device = static_cast<CNetworkCamera*>(object);
    device->DeviceDisconnect();
    device->Quit();
    device->EndRunningImport();
    delete device;
}

void CNetworkCamera::StopForEnd(void* object) { static_cast<CNetworkCamera*>(object)->RequestStopAll(); }

void CNetworkCamera::RequestStopAll() {
    DeviceSetToDisconnect();
    RequestMotionThreadStop();
    m_importThread.Abort();
}

void CNetworkCamera::JoinStoppedThreads() { m_motionThread.JoinIfStopped(); }

void CNetworkCamera::ClearCallbacks() {
    // The import record first: an import frame goes out with the user values of the live
    // record, read before the import function (ReadExportStep), so a function read after
    // this is null and one read before has user values of a registration not yet cleared.
    m_importClbk.Clear();
    m_videoClbk.Clear();
    m_audioClbk.Clear();
    m_disconnectClbk.Clear();
    m_domeDataClbk.Clear();
    m_alarmClbk.Clear();
    m_auxClbk.Clear();
    m_metaDataClbk.Clear();
    m_configChangedClbk.Clear();
    m_fwUploadClbk.Clear();
    m_errorLogClbk.Clear();
}
