#include "framework/worker_thread.h"

#include <chrono>
#include <exception>
#include <optional>

#include "common/log.h"
#include "framework/clock.h"
#include "framework/device_lifetime.h"
#include "framework/plugin_threads.h"
#include "framework/wait_cycles.h"
#include "platform/thread_stack.h"

namespace halvex::framework {

namespace {
// The worker whose body the calling thread runs (for its whole life: a thread runs one body).
thread_local const WorkerThread* t_worker = nullptr;
}  // namespace

void StopSignal::Request() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requested_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
}

void StopSignal::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_.store(false, std::memory_order_release);
}

bool StopSignal::WaitFor(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Requested(); });
}

WorkerThread::WorkerThread(DeviceLifetime* owner) : owner_(owner) { RegisterWorker(this); }

WorkerThread::~WorkerThread() {
    UnregisterWorker(this);
    if (OnThisThread()) {
        // The device is being destroyed by this thread's own last step, after its body has
        // returned: nothing of this object is touched once the destructor is done.
        boost::thread self;
        {
            std::lock_guard<std::mutex> lock(handleMutex_);
            self = std::move(thread_);
        }
        // Joined later (the end of the library waits for it), not detached.
        if (self.joinable()) AdoptEndingThread(std::move(self));
        return;
    }
    Stop();
}

bool WorkerThread::Start(const char* name, std::function<void()> body, std::size_t stackBytes) {
    if (OnThisThread()) {
        halvex::LogLine(std::string(name) + " thread not started: called on its own thread");
        return false;
    }
    std::unique_lock<std::mutex> lock(handleMutex_);
    if (Running()) {
        halvex::LogLine(std::string(name) + " thread not started: one is running");
        return false;
    }
    // An earlier body has returned: its thread ends at once.
    if (thread_.joinable()) {
        boost::thread earlier = std::move(thread_);
        earlier.join();
    }
    if (!ThreadStarting()) {
        halvex::LogLine(std::string(name) + " thread not started: the plug-in is ending");
        return false;
    }
    if (owner_ != nullptr && !owner_->AcquireForThread()) {
        ThreadEnded();
        halvex::LogLine(std::string(name) + " thread not started: the device is closing");
        return false;
    }
    const uint64_t generation = ++generation_;
    stopFromOther_ = false;
    ending_ = false;
    stop_.Reset();
    running_.store(true, std::memory_order_release);
    try {
        boost::thread::attributes attrs;
        attrs.set_stack_size(halvex::platform::StackSizeFor(stackBytes));
        thread_ = boost::thread(attrs, [this, body = std::move(body), generation] { RunBody(body, generation); });
    } catch (const std::exception& e) {
        running_.store(false, std::memory_order_release);
        ended_ = generation;
        lock.unlock();
        if (owner_ != nullptr) owner_->Release();  // the starter holds the device too
        ThreadEnded();
        halvex::LogLine(std::string(name) + " thread not started: " + e.what());
        return false;
    }
    return true;
}

void WorkerThread::RunBody(const std::function<void()>& body, uint64_t generation) {
    t_worker = this;
    DeviceLifetime* owner = owner_;
    std::optional<DeviceLifetime::Hold> hold;
    if (owner != nullptr) hold.emplace(*owner, true);
    try {
        body();
    } catch (...) {
        // A failing body must not end the host process.
    }
    {
        std::lock_guard<std::mutex> lock(handleMutex_);
        ended_ = generation;
        running_.store(false, std::memory_order_release);
        bodyEnded_.notify_all();
    }
    // Letting go of the device may destroy it, and this object with it; the count of the
    // plug-in's threads drops only after that.
    hold.reset();
    ThreadEnded();
}

void WorkerThread::RequestStop() {
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (!OnThisThread()) stopFromOther_ = true;
    stop_.Request();
}

bool WorkerThread::TakeBackOwnStop() {
    if (!OnThisThread()) return false;
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (stopFromOther_) return false;
    stop_.Reset();
    bodyEnded_.notify_all();  // a JoinIfStopped waiting for this body leaves it running
    return true;
}

bool WorkerThread::ContinueInBody(std::atomic<bool>& due) {
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (!Running() || ending_) return false;
    due.store(true);
    return true;
}

bool WorkerThread::ResumeIfDue(std::atomic<bool>& due) {
    if (!OnThisThread()) return false;
    std::lock_guard<std::mutex> lock(handleMutex_);
    const bool wanted = due.exchange(false);
    if (!wanted || stopWaiters_ != 0 || (owner_ != nullptr && owner_->Quitting()) || PluginThreadsEnding()) {
        ending_ = true;
        return false;
    }
    stopFromOther_ = false;
    stop_.Reset();
    bodyEnded_.notify_all();  // a JoinIfStopped waiting for this body leaves it running
    return true;
}

bool WorkerThread::Pause(FrameworkClock& clock, uint32_t ms) {
    if (StopRequested()) return false;
    return clock.PauseMs(ms, stop_);
}

bool WorkerThread::Stop() {
    if (OnThisThread()) {
        RequestStop();
        return false;
    }
    // The request and the body it is for are taken in one step: a Start right after it runs
    // a new body that this call does not wait for.
    std::unique_lock<std::mutex> lock(handleMutex_);
    stopFromOther_ = true;
    stop_.Request();
    ++stopWaiters_;
    const bool joined = JoinGeneration(lock, generation_);
    if (!lock.owns_lock()) lock.lock();
    --stopWaiters_;
    return joined;
}

bool WorkerThread::Join() {
    if (OnThisThread()) return false;
    std::unique_lock<std::mutex> lock(handleMutex_);
    return JoinGeneration(lock, generation_);
}

uint64_t WorkerThread::Generation() const {
    std::lock_guard<std::mutex> lock(handleMutex_);
    return generation_;
}

bool WorkerThread::JoinBody(uint64_t generation) {
    if (OnThisThread()) return false;
    std::unique_lock<std::mutex> lock(handleMutex_);
    return JoinGeneration(lock, generation);
}

bool WorkerThread::JoinIfStopped() {
    if (OnThisThread()) return false;
    std::unique_lock<std::mutex> lock(handleMutex_);
    if (Running() && !stop_.Requested()) return false;
    return JoinGeneration(lock, generation_, true);
}

void WorkerThread::JoinIfEnded() {
    if (OnThisThread()) return;
    boost::thread ended;
    {
        std::lock_guard<std::mutex> lock(handleMutex_);
        if (Running() || !thread_.joinable()) return;
        ended = std::move(thread_);
    }
    try {
        ended.join();
    } catch (...) {
    }
}

bool WorkerThread::JoinGeneration(std::unique_lock<std::mutex>& lock, uint64_t generation, bool untilTakenBack) {
    const auto done = [&] { return ended_ >= generation || (untilTakenBack && !stop_.Requested()); };
    if (!done()) {
        // The lock is free while the body runs: a stop request or a Start elsewhere goes on.
        BlockingWait wait(*this);
        if (!wait.Allowed()) return false;
        bodyEnded_.wait(lock, done);
    }
    if (ended_ < generation) return false;  // its stop was taken back: it runs on
    if (generation_ == generation && thread_.joinable()) {
        boost::thread ended = std::move(thread_);
        lock.unlock();
        try {
            ended.join();  // the body has returned; its thread ends at once
        } catch (...) {
        }
        if (ended.joinable()) ended.detach();
    }
    return true;
}

bool WorkerThread::Joinable() const {
    std::lock_guard<std::mutex> lock(handleMutex_);
    return thread_.joinable();
}

bool WorkerThread::OnThisThread() const { return t_worker == this; }

const WorkerThread* WorkerThread::Current() { return t_worker; }

}  // namespace halvex::framework
