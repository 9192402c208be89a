/*
 * Keeps a graph of the blocking waits in the process, to refuse one that would deadlock. The
 * constructor records what the calling thread holds, looks for a cycle and lists the wait; the
 * caller must check Allowed before it blocks, and the destructor takes the entry out.
 * StuckDeliveries searches the same graph backwards.
 */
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

BlockingWait::BlockingWait(const DeviceLifetime* device, const WorkerThread* worker, bool deliveries)
    : device_(device),
      worker_(worker),
      ownBody_(WorkerThread::Current()),
      deliveries_(deliveries),
      held_(DeviceLifetime::HeldOnThisThread()),
      delivering_(DeviceLifetime::DeliveringOnThisThread()) {
    std::lock_guard<std::mutex> lock(g_waitsMutex);
    // Test and insertion share one hold of the lock; otherwise two threads could both find no
    // cycle and then add the two waits that form one.
    allowed_ = deliveries_ || !ClosesCycle();
    if (allowed_) g_waits.push_back(this);
}

BlockingWait::BlockingWait(DeliveriesOf deliveries) : BlockingWait(&deliveries.device, nullptr, true) {}

int BlockingWait::StuckDeliveries() const {
    std::lock_guard<std::mutex> lock(g_waitsMutex);
    // The waits from which a path leads to this one.
    std::vector<const BlockingWait*> leadBack{this};
    for (bool grew = true; grew;) {
        grew = false;
        for (const BlockingWait* w : g_waits) {
            if (std::find(leadBack.begin(), leadBack.end(), w) != leadBack.end()) continue;
            for (const BlockingWait* to : leadBack) {
                if (w->WaitsFor(*to)) {
                    leadBack.push_back(w);
                    grew = true;
                    // The loop must end here: push_back may have invalidated its iterators.
                    break;
                }
            }
        }
    }
    int stuck = 0;
    // Entry 0 is this wait, whose own thread's callbacks do not count.
    for (size_t i = 1; i < leadBack.size(); ++i) {
        stuck += static_cast<int>(std::count(leadBack[i]->delivering_.begin(), leadBack[i]->delivering_.end(), device_));
    }
    return stuck;
}

BlockingWait::~BlockingWait() {
    // A refused wait was never listed, and erasing the end iterator is undefined.
    if (!allowed_) return;
    std::lock_guard<std::mutex> lock(g_waitsMutex);
    g_waits.erase(std::find(g_waits.begin(), g_waits.end(), this));
}

bool BlockingWait::WaitsFor(const BlockingWait& other) const {
    if (device_ != nullptr) {
        const auto& what = deliveries_ ? other.delivering_ : other.held_;
        if (std::find(what.begin(), what.end(), device_) != what.end()) return true;
    }
    return worker_ != nullptr && other.ownBody_ == worker_;
}

bool BlockingWait::ClosesCycle() const {
    // Follows the edges from this wait through the waits under way; a path that leads back
    // to this one is a cycle.
    std::vector<const BlockingWait*> reached{this};
    for (size_t i = 0; i < reached.size(); ++i) {
        const BlockingWait& from = *reached[i];
        // Skipped for this wait itself: it waits for other holders, so its own thread's hold is no
        // cycle.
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
