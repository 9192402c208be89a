// The blocking waits of the plug-in's calls for other threads: a join of a thread's body,
// Quit's wait for the device's other holders, and its wait for the device's callbacks in
// flight on other threads. They are kept in one process-wide list,
// so that a wait that would close a cycle (each thread in it waiting for the next, as when
// callbacks of two devices quit or disconnect each other) is refused instead of made.
//
// An edge runs from one wait to another when the second thread holds what the first one
// waits for: the device whose holders it waits for, or the body it waits to end. What a
// waiting thread holds does not change while it waits, so the list only gains edges when
// a wait is added, and the wait that would close a cycle is always the one being added.
#pragma once

#include <vector>

namespace halvex::framework {

class DeviceLifetime;
class WorkerThread;

class BlockingWait {
public:
    // A wait of the calling thread for every other holder of `device`.
    explicit BlockingWait(const DeviceLifetime& device) : BlockingWait(&device, nullptr) {}
    // A wait of the calling thread for the body of `worker` to end.
    explicit BlockingWait(const WorkerThread& worker) : BlockingWait(nullptr, &worker) {}
    // A wait of the calling thread for the callbacks of `device` in flight on other threads.
    // Always made: it waits for none of the callbacks that wait for it (StuckDeliveries).
    struct DeliveriesOf {
        const DeviceLifetime& device;
    };
    explicit BlockingWait(DeliveriesOf deliveries);
    ~BlockingWait();
    BlockingWait(const BlockingWait&) = delete;
    BlockingWait& operator=(const BlockingWait&) = delete;

    // False when the wait would close a cycle of waits: the caller must not wait then.
    bool Allowed() const { return allowed_; }

    // For a wait for callbacks: how many callbacks of the device are in flight on threads
    // whose waits lead back to this one (each thread in that chain waits for the next,
    // the last for the calling thread): they end only after this wait has.
    int StuckDeliveries() const;

private:
    BlockingWait(const DeviceLifetime* device, const WorkerThread* worker, bool deliveries = false);
    // Whether `other`'s thread holds what this wait waits for.
    bool WaitsFor(const BlockingWait& other) const;
    bool ClosesCycle() const;

    const DeviceLifetime* device_;
    const WorkerThread* worker_;
    const WorkerThread* ownBody_;               // the body the waiting thread runs, or null
    bool deliveries_;                           // waits for callbacks of device_, not its holders
    std::vector<const DeviceLifetime*> held_;  // the devices the waiting thread holds
    std::vector<const DeviceLifetime*> delivering_;  // the devices whose callbacks it is in
    bool allowed_ = false;
};

}  // namespace halvex::framework
