// The host's calls in progress on a device that talk to it outside Connect (PTZ and
// lens, switches, the channel list, configuration export and upload, the firmware
// probe), so that the device's stops reach them wherever they run.
//
// A call registers for its scope (HostCallScope). While it is registered, every libcurl
// request it makes ends within about 50 ms of its stop, and each web-service call it
// makes is marked in its own slot (HostCallMark), so a stop shuts down that call's
// connection and no other. A stop sets the call's flag first and then wakes its slot:
// either the call sees the flag after marking, or the wake sees the mark.
#pragma once

#include <atomic>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "driver/curl_util.h"
#include "driver/device_proxy.h"

class DeviceServiceSoapProxy;

namespace halvex::driver {

struct HostCall {
    // A channel list ends with any stream's stop as well (it runs beside every Connect).
    enum class Kind { Device, ChannelList };
    explicit HostCall(Kind k) : kind(k) {}
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

    const Kind kind;
    std::atomic<bool> stop{false};
    CallSlot slot;  // the web-service call under way
};

// The calls in progress of one device.
class HostCallRegistry {
public:
    // Adds a call; one added once the device is quitting is stopped at once.
    void Add(HostCall* call);
    void Remove(HostCall* call);
    // Stops every call in progress (only the channel lists with `channelListsOnly`): its
    // flag is set and its web-service call is shut down. Calls that begin later run.
    void StopAll(bool channelListsOnly = false);
    // The device is going away: every call in progress stops, and so does every call that
    // begins from now on.
    void StopForGood();
    // Waits until no call is in progress (after StopForGood).
    void WaitUntilNone();

private:
    boost::mutex mutex_;
    boost::condition_variable ended_;
    std::vector<HostCall*> calls_;
    bool quitting_ = false;
};

// One host call for its scope: registered with the device, the calling thread's current
// call (HostCallMark finds it), and the stop of the libcurl requests made meanwhile.
class HostCallScope {
public:
    HostCallScope(HostCallRegistry& registry, HostCall::Kind kind = HostCall::Kind::Device);
    ~HostCallScope();
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;

    HostCall& call() { return call_; }
    bool stopped() const { return call_.stop.load(); }

    // The innermost host call on this thread, or none.
    static HostCall* Current();

private:
    HostCallRegistry& registry_;
    HostCall call_;
    HostCall* previous_;
    CurlStopScope curlStop_;
};

// Marks a web-service call on `proxy` in the slot of the thread's current host call, made
// and ended while the proxy's own lock is held; false when that call is stopped (the
// web-service call must not be made then). Without a current host call it marks nothing
// and is true.
class HostCallMark {
public:
    explicit HostCallMark(DeviceServiceSoapProxy* proxy);
    ~HostCallMark();
    HostCallMark(const HostCallMark&) = delete;
    HostCallMark& operator=(const HostCallMark&) = delete;
    explicit operator bool() const { return go_; }

private:
    HostCall* call_;
    bool go_ = true;
};

}  // namespace halvex::driver
