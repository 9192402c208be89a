// The one way the plug-in owns a thread: the owner starts it, any thread may ask it to
// stop (which wakes its pause at once), and only the owner joins it. A stop asked for on
// the thread itself never joins or frees it from inside: the body returns, and the owner
// joins it later (at its next start, stop or destruction).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include <boost/thread/thread.hpp>

namespace halvex::framework {

class FrameworkClock;

// A stop flag that a waiting thread is woken by.
class StopSignal {
public:
    void Request();
    bool Requested() const { return requested_.load(std::memory_order_acquire); }
    void Reset();
    // Waits up to `ms` milliseconds of real time; true when a stop was requested before or
    // during the wait.
    bool WaitFor(uint32_t ms);

private:
    std::atomic<bool> requested_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

class WorkerThread {
public:
    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Requests a stop and joins; the owner must not destroy it from the thread itself.
    ~WorkerThread();

    // Starts `body` on a new thread whose stack leaves `stackBytes` to the body (plus what
    // the process's thread-local storage takes). A finished earlier thread is joined first.
    // False, with a log line naming `name`, when a thread of this object still runs, when
    // called on the thread itself, or when the system refuses a thread.
    // Start, Stop and Join may be called from several threads at once: they take turns on
    // the handle (a second joiner waits for the first). The body never takes that lock.
    bool Start(const char* name, std::function<void()> body, std::size_t stackBytes);

    // Asks the body to end and wakes its pause; any thread, any time.
    void RequestStop() { stop_.Request(); }
    bool StopRequested() const { return stop_.Requested(); }
    StopSignal& Signal() { return stop_; }

    // The body's pause: `ms` on the clock, cut short by a stop request. False when a stop
    // was requested.
    bool Pause(FrameworkClock& clock, uint32_t ms);

    // Requests a stop and, on any thread but this one, joins. On the thread itself it only
    // requests: true when the thread is joined (or none was started).
    bool Stop();
    // Waits for the body to end (owner only; does nothing on the thread itself).
    bool Join();

    // Whether the calling thread is this object's thread (while its body runs).
    bool OnThisThread() const;
    // Started and not yet joined (the body may have returned already).
    bool Joinable() const;
    // The body is running (started and not yet returned).
    bool Running() const { return running_.load(std::memory_order_acquire); }

private:
    bool JoinLocked();

    mutable std::mutex handleMutex_;  // thread_; held while joining
    boost::thread thread_;
    StopSignal stop_;
    std::atomic<bool> running_{false};
    // The id of the thread while its body runs (set and cleared by the thread itself), so
    // the body can tell it is on its own thread without the handle lock.
    std::atomic<std::thread::id> bodyThread_{};
};

}  // namespace halvex::framework
