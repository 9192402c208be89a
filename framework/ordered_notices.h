// Host notices that must reach the host in the order of the changes they report, sent with
// no lock held. A thread that changes some state posts its notice under that state's lock;
// once it has released the lock it delivers every notice posted so far, unless another
// thread is delivering already: that thread then delivers this notice too, after the ones
// before it. No thread ever waits for another to deliver, so a host callback may call any
// export (one that joins another thread of the device, say) without closing a cycle.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace halvex::framework {

class OrderedNotices {
public:
    // Queues the notice (called under the lock of the state it reports). True when the
    // caller is to Deliver once it has released that lock.
    bool Post(std::function<void()> notice);
    // Runs the queued notices, oldest first, until none is left (no lock held). A notice
    // posted from inside one of them is run by this call after it.
    void Deliver();

private:
    std::mutex mutex_;  // a leaf: held only to queue and take a notice
    std::deque<std::function<void()>> queue_;
    bool delivering_ = false;
};

}  // namespace halvex::framework
