// Connect and Disconnect on a device object as the host's exports call them.
#pragma once

#include <chrono>

#include "driver/halvex_base.h"

namespace driver_test {

inline int HostConnect(CHalvexBase& d, unsigned idx) { return d.HostConnect(idx); }

// The whole host Disconnect (the stop request, the locked half, the joins); its duration in ms.
inline long HostDisconnectMs(CHalvexBase& d, unsigned idx) {
    const auto t0 = std::chrono::steady_clock::now();
    d.HostDisconnect(idx);
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
}

// The host's DeviceDisconnect; its duration in ms.
inline long HostDeviceDisconnectMs(CHalvexBase& d) {
    const auto t0 = std::chrono::steady_clock::now();
    d.HostDeviceDisconnect();
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
}

// The host's Quit from outside any callback: everything stops and the object is gone
// when it returns; its duration in ms.
inline long HostQuitMs(CHalvexBase* d) {
    const auto t0 = std::chrono::steady_clock::now();
    d->HostQuit();
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
}

}  // namespace driver_test
