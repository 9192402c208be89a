// The blocking waits of the plug-in's calls for other threads: a join of a thread's body,
// and Quit's wait for the device's other holders. They are kept in one process-wide list,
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
    ~BlockingWait();
    BlockingWait(const BlockingWait&) = delete;
    BlockingWait& operator=(const BlockingWait&) = delete;

    // False when the wait would close a cycle of waits: the caller must not wait then.
    bool Allowed() const { return allowed_; }

private:
    BlockingWait(const DeviceLifetime* device, const WorkerThread* worker);
    // Whether `other`'s thread holds what this wait waits for.
    bool WaitsFor(const BlockingWait& other) const;
    bool ClosesCycle() const;

    const DeviceLifetime* device_;
    const WorkerThread* worker_;
    const WorkerThread* ownBody_;               // the body the waiting thread runs, or null
    std::vector<const DeviceLifetime*> held_;  // the devices the waiting thread holds
    bool allowed_ = false;
};

}  // namespace halvex::framework
