#include "framework/worker_thread.h"

#include <chrono>
#include <exception>

#include "common/log.h"
#include "framework/clock.h"
#include "platform/thread_stack.h"

namespace halvex::framework {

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

WorkerThread::~WorkerThread() {
    RequestStop();
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (OnThisThread()) {
        // Never join oneself; the body ends on its own.
        thread_.detach();
        return;
    }
    JoinLocked();
}

bool WorkerThread::Start(const char* name, std::function<void()> body, std::size_t stackBytes) {
    if (OnThisThread()) {
        halvex::LogLine(std::string(name) + " thread not started: called on its own thread");
        return false;
    }
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (Running()) {
        halvex::LogLine(std::string(name) + " thread not started: one is running");
        return false;
    }
    JoinLocked();  // an earlier body that has returned
    stop_.Reset();
    running_.store(true, std::memory_order_release);
    try {
        boost::thread::attributes attrs;
        attrs.set_stack_size(halvex::platform::StackSizeFor(stackBytes));
        thread_ = boost::thread(attrs, [this, body = std::move(body)] {
            bodyThread_.store(std::this_thread::get_id(), std::memory_order_release);
            try {
                body();
            } catch (...) {
                // A failing body must not end the host process.
            }
            bodyThread_.store(std::thread::id(), std::memory_order_release);
            running_.store(false, std::memory_order_release);
        });
    } catch (const std::exception& e) {
        running_.store(false, std::memory_order_release);
        halvex::LogLine(std::string(name) + " thread not started: " + e.what());
        return false;
    }
    return true;
}

bool WorkerThread::Pause(FrameworkClock& clock, uint32_t ms) {
    if (StopRequested()) return false;
    return clock.PauseMs(ms, stop_);
}

bool WorkerThread::Stop() {
    RequestStop();
    return Join();
}

bool WorkerThread::Join() {
    if (OnThisThread()) return false;
    std::lock_guard<std::mutex> lock(handleMutex_);
    return JoinLocked();
}

bool WorkerThread::JoinLocked() {
    if (!thread_.joinable()) return true;
    try {
        thread_.join();
    } catch (...) {
    }
    if (thread_.joinable()) thread_.detach();  // join failed: never leave a joinable handle behind
    return true;
}

bool WorkerThread::Joinable() const {
    std::lock_guard<std::mutex> lock(handleMutex_);
    return thread_.joinable();
}

bool WorkerThread::OnThisThread() const {
    return bodyThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

}  // namespace halvex::framework
