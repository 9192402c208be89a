#include "framework/device_lifetime.h"

#include <chrono>

#include "framework/wait_cycles.h"

namespace halvex::framework {

namespace {
// The holds on the calling thread's stack, innermost first.
thread_local DeviceLifetime::Hold* t_innermost = nullptr;
}  // namespace

void DeviceLifetime::Acquire() { holders_.fetch_add(1, std::memory_order_relaxed); }

bool DeviceLifetime::AcquireForThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quitting_.load()) return false;
    holders_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void DeviceLifetime::Release() {
    if (quitting_.load()) {
        // Under the lock, so a waiting Quit sees the count only once this call is done with
        // the object. A waiting Quit holds one itself: this is then never the last.
        std::unique_lock<std::mutex> lock(mutex_);
        if (holders_.fetch_sub(1, std::memory_order_acq_rel) != 1) {
            released_.notify_all();
            return;
        }
        lock.unlock();
        destroy_(object_);
        return;
    }
    // Nothing is touched after the count drops (a Quit may begin meanwhile; its wait looks
    // again at short intervals).
    if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy_(object_);
}

bool DeviceLifetime::BeginQuit() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !quitting_.exchange(true);
}

bool DeviceLifetime::Quitting() const { return quitting_.load(); }

bool DeviceLifetime::ReleaseHandle(bool waitForOthers) {
    std::unique_lock<std::mutex> lock(mutex_);
    holders_.fetch_sub(1, std::memory_order_acq_rel);  // the caller holds one more: never the last
    const auto othersGone = [this] { return holders_.load() <= 1; };
    if (!waitForOthers || othersGone()) return true;
    // A holder that itself waits for something this thread holds would never let go.
    BlockingWait wait(*this);
    if (!wait.Allowed()) return false;
    while (!released_.wait_for(lock, std::chrono::milliseconds(5), othersGone)) {
    }
    return true;
}

DeviceLifetime::Hold::Hold(DeviceLifetime& life) : Hold(life, true) { life.Acquire(); }

DeviceLifetime::Hold::Hold(DeviceLifetime& life, bool) : life_(life), outer_(t_innermost) {
    t_innermost = this;
}

DeviceLifetime::Hold::~Hold() {
    t_innermost = outer_;
    life_.Release();
}

bool DeviceLifetime::Hold::Nested() const {
    for (const Hold* h = outer_; h != nullptr; h = h->outer_) {
        if (&h->life_ == &life_) return true;
    }
    return false;
}

std::vector<const DeviceLifetime*> DeviceLifetime::HeldOnThisThread() {
    std::vector<const DeviceLifetime*> held;
    for (const Hold* h = t_innermost; h != nullptr; h = h->outer_) held.push_back(&h->life_);
    return held;
}

}  // namespace halvex::framework
