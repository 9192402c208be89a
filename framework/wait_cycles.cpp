#include "framework/wait_cycles.h"

#include <algorithm>
#include <mutex>

#include "framework/device_lifetime.h"
#include "framework/worker_thread.h"

namespace halvex::framework {

namespace {
// The waits under way in the process; a leaf lock, held only to add, remove and search.
std::mutex g_waitsMutex;
std::vector<const BlockingWait*> g_waits;
}  // namespace

BlockingWait::BlockingWait(const DeviceLifetime* device, const WorkerThread* worker)
    : device_(device), worker_(worker), ownBody_(WorkerThread::Current()), held_(DeviceLifetime::HeldOnThisThread()) {
    std::lock_guard<std::mutex> lock(g_waitsMutex);
    allowed_ = !ClosesCycle();
    if (allowed_) g_waits.push_back(this);
}

BlockingWait::~BlockingWait() {
    if (!allowed_) return;
    std::lock_guard<std::mutex> lock(g_waitsMutex);
    g_waits.erase(std::find(g_waits.begin(), g_waits.end(), this));
}

bool BlockingWait::WaitsFor(const BlockingWait& other) const {
    if (device_ != nullptr && std::find(other.held_.begin(), other.held_.end(), device_) != other.held_.end()) return true;
    return worker_ != nullptr && other.ownBody_ == worker_;
}

bool BlockingWait::ClosesCycle() const {
    // Follows the edges from this wait through the waits under way; a path that leads back
    // to this one is a cycle.
    std::vector<const BlockingWait*> reached{this};
    for (size_t i = 0; i < reached.size(); ++i) {
        const BlockingWait& from = *reached[i];
        if (i != 0 && from.WaitsFor(*this)) return true;
        for (const BlockingWait* next : g_waits) {
            if (from.WaitsFor(*next) && std::find(reached.begin(), reached.end(), next) == reached.end()) {
                reached.push_back(next);
            }
        }
    }
    return false;
}

}  // namespace halvex::framework
