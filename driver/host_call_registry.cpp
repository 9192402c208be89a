#include "driver/host_call_registry.h"

#include <algorithm>

namespace halvex::driver {

namespace {
thread_local HostCall* t_current = nullptr;
}  // namespace

void HostCallRegistry::Add(HostCall* call) {
    boost::mutex::scoped_lock lock(mutex_);
    if (quitting_) call->stop = true;
    calls_.push_back(call);
}

void HostCallRegistry::Remove(HostCall* call) {
    boost::mutex::scoped_lock lock(mutex_);
    calls_.erase(std::remove(calls_.begin(), calls_.end(), call), calls_.end());
    ended_.notify_all();
}

void HostCallRegistry::StopAll(bool channelListsOnly) {
    boost::mutex::scoped_lock lock(mutex_);
    for (HostCall* call : calls_) {
        if (channelListsOnly && call->kind != HostCall::Kind::ChannelList) continue;
        call->stop = true;
        // Shuts the marked call's connection down; its own thread closes it.
        call->slot.Wake();
    }
}

void HostCallRegistry::StopForGood() {
    {
        boost::mutex::scoped_lock lock(mutex_);
        quitting_ = true;
    }
    StopAll();
}

void HostCallRegistry::WaitUntilNone() {
    boost::mutex::scoped_lock lock(mutex_);
    while (!calls_.empty()) ended_.wait(lock);
}

HostCallScope::HostCallScope(HostCallRegistry& registry, HostCall::Kind kind)
    : registry_(registry), call_(kind), previous_(t_current), curlStop_(&call_.stop) {
    registry_.Add(&call_);
    t_current = &call_;
}

HostCallScope::~HostCallScope() {
    t_current = previous_;
    registry_.Remove(&call_);
}

HostCall* HostCallScope::Current() { return t_current; }

HostCallMark::HostCallMark(DeviceServiceSoapProxy* proxy) : call_(HostCallScope::Current()) {
    if (call_ == nullptr) return;
    call_->slot.Begin(proxy);
    // Read after the mark is published (see CallSlot).
    go_ = !call_->stop.load();
}

HostCallMark::~HostCallMark() {
    if (call_ != nullptr) call_->slot.End();
}

}  // namespace halvex::driver
