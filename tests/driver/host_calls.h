// Connect and Disconnect on a device object as the host's exports call them.
#pragma once

#include <chrono>

#include <boost/thread/lock_guard.hpp>

#include "driver/halvex_base.h"

namespace driver_test {

inline int HostConnect(CHalvexBase& d, unsigned idx) {
    boost::lock_guard<boost::mutex> lock(d.m_mutex);
    return d.Connect(idx);
}

// The whole host Disconnect (the stop request, then the locked half); its duration in ms.
inline long HostDisconnectMs(CHalvexBase& d, unsigned idx) {
    const auto t0 = std::chrono::steady_clock::now();
    d.SetToDisconnect(idx);
    {
        boost::lock_guard<boost::mutex> lock(d.m_mutex);
        d.Disconnect(idx);
    }
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
}

}  // namespace driver_test
