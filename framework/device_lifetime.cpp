#include "framework/device_lifetime.h"

#include <chrono>

#include "framework/plugin_threads.h"
#include "framework/wait_cycles.h"

namespace halvex::framework {

namespace {
// The holds on the calling thread's stack, innermost first.
thread_local DeviceLifetime::Hold* t_innermost = nullptr;
// The callbacks in flight on the calling thread, innermost first.
thread_local DeviceLifetime::Delivery* t_delivering = nullptr;
}  // namespace

DeviceLifetime::DeviceLifetime(void* object, DestroyFn destroy, StopFn stop)
    : object_(object), destroy_(destroy), stop_(stop) {
    if (stop_ != nullptr) RegisterDevice(this);
}

DeviceLifetime::~DeviceLifetime() {
    if (stop_ != nullptr) UnregisterDevice(this);
}

void DeviceLifetime::RequestStopForEnd() {
    if (stop_ != nullptr) stop_(object_);
}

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
        if (stop_ != nullptr) UnregisterDevice(this);
        destroy_(object_);
        return;
    }
    // Nothing is touched after the count drops (a Quit may begin meanwhile; its wait looks
    // again at short intervals).
    if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (stop_ != nullptr) UnregisterDevice(this);
        destroy_(object_);
    }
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

DeviceLifetime::Delivery::Delivery(DeviceLifetime* life) : life_(life), outer_(t_delivering) {
    if (life_ == nullptr) return;
    life_->deliveries_.fetch_add(1);
    t_delivering = this;
}

DeviceLifetime::Delivery::~Delivery() {
    if (life_ == nullptr) return;
    t_delivering = outer_;
    // The thread still holds the device (the delivery is nested in a Hold).
    life_->deliveries_.fetch_sub(1);
    if (life_->quitting_.load()) {
        std::lock_guard<std::mutex> lock(life_->mutex_);
        life_->released_.notify_all();
    }
}

std::vector<const DeviceLifetime*> DeviceLifetime::DeliveringOnThisThread() {
    std::vector<const DeviceLifetime*> delivering;
    for (const Delivery* d = t_delivering; d != nullptr; d = d->outer_) delivering.push_back(d->life_);
    return delivering;
}

void DeviceLifetime::WaitForOtherDeliveries() {
    int own = 0;
    for (const Delivery* d = t_delivering; d != nullptr; d = d->outer_) own += d->life_ == this ? 1 : 0;
    if (deliveries_.load() <= own) return;
    BlockingWait wait(BlockingWait::DeliveriesOf{*this});
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeliveryWaitMs);
    std::unique_lock<std::mutex> lock(mutex_);
    while (deliveries_.load() > own + wait.StuckDeliveries() && std::chrono::steady_clock::now() < until) {
        released_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

}  // namespace halvex::framework
