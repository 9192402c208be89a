// The one way the plug-in owns a thread: the owner starts it, any thread may ask it to
// stop (which wakes its pause at once), and only a thread other than itself joins it.
//
// Each Start runs one body, a generation of its own: a stop asks the body that runs (or
// ran last) to end and never a later one, and a Start after it cannot take the request
// back. Joining waits for the body without holding the handle lock, so a Start, a stop
// request or a second joiner never waits behind a body that is still in a host callback.
// A body asked to stop may still be asked to go on (ContinueInBody, a Connect from one of
// its callbacks or while one runs): it takes its stop back where it would end
// (ResumeIfDue), and whoever waits to join it stops waiting then. A join that would close
// a cycle of waits (BlockingWait) is not made.
//
// A thread of a device holds the device (DeviceLifetime) while its body runs and lets go
// as the body's very last step; when that was the last hold after the host's Quit, the
// device, and this object with it, is destroyed on the thread itself, after the body has
// returned. That is the only way this object may be destroyed on its own thread; its
// handle is then left to be joined later (plugin_threads.h). Every thread counts among
// the plug-in's threads from Start to that last step, and none starts once the library
// ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include <boost/thread/thread.hpp>

namespace halvex::framework {

class DeviceLifetime;
class FrameworkClock;

// A stop flag that a waiting thread is woken by.
class StopSignal {
public:
    void Request();
    bool Requested() const { return requested_.load(std::memory_order_acquire); }
    const std::atomic<bool>& Flag() const { return requested_; }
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
    WorkerThread() : WorkerThread(nullptr) {}
    explicit WorkerThread(DeviceLifetime* owner);
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Requests a stop and joins (on its own thread only while the device is destroyed after
    // the body has returned: then it leaves the handle to AdoptEndingThread).
    ~WorkerThread();

    // The device whose threads this one counts among (before the first Start).
    void SetOwner(DeviceLifetime* owner) { owner_ = owner; }

    // Starts `body` on a new thread whose stack leaves `stackBytes` to the body (plus what
    // the process's thread-local storage takes). A finished earlier body is joined first.
    // False, with a log line naming `name`, when a body of this object still runs, when
    // called on the thread itself, when the owning device is quitting, or when the system
    // refuses a thread.
    bool Start(const char* name, std::function<void()> body, std::size_t stackBytes);

    // Asks the running (or last) body to end and wakes its pause; any thread, any time.
    void RequestStop();
    bool StopRequested() const { return stop_.Requested(); }
    // On the thread itself: takes back a stop that this thread asked for itself (a callback
    // that disconnected and connects again). False when another thread asked too: that stop
    // stands.
    bool TakeBackOwnStop();
    // Asks a body that runs, and has not yet passed its ResumeIfDue for the last time, to go
    // on after its stop: sets `due` and true. False when none runs or it is ending (then it
    // is past its last host callback and Join returns at once). Any thread.
    bool ContinueInBody(std::atomic<bool>& due);
    // On the thread itself, where the body would end after a stop: when `due` was set
    // (ContinueInBody after the last stop request), clears it, takes the stop back and true.
    // Otherwise (or when a Stop waits, or the owning device is quitting) the body commits to
    // end: false. A stop request that means to end the body clears `due` first.
    bool ResumeIfDue(std::atomic<bool>& due);
    // The stop request as a flag that socket waits watch.
    const std::atomic<bool>& StopFlag() const { return stop_.Flag(); }

    // The body's pause: `ms` on the clock, cut short by a stop request. False when a stop
    // was requested.
    bool Pause(FrameworkClock& clock, uint32_t ms);

    // Requests a stop and, on any thread but this one, waits for the body and joins it. On
    // the thread itself it only requests: true when the body has ended (or none was started).
    bool Stop();
    // Waits for the current body to end and joins it (does nothing on the thread itself).
    bool Join();
    // The body started last (0 before the first Start); with JoinBody, a waiter that read it
    // when it stopped that body waits for that body only, never for one started after it.
    uint64_t Generation() const;
    // Waits for the body of `generation` to end (a later body is not waited for) and joins it
    // if it is still the current one. False on the thread itself, or when the wait would close
    // a cycle of waits (then it does not wait).
    bool JoinBody(uint64_t generation);
    // Joins the current body if a stop was requested for it or it has ended; a body that was
    // not asked to stop, or whose stop is taken back while this waits, is left running. False
    // when it left one running or on the thread itself.
    bool JoinIfStopped();
    // Joins the thread if its body has returned; leaves a running one (and its own) alone.
    void JoinIfEnded();

    // Whether the calling thread is this object's thread.
    bool OnThisThread() const;
    // The worker whose body the calling thread runs, or null.
    static const WorkerThread* Current();
    // Started and not yet joined (the body may have returned already).
    bool Joinable() const;
    // The body is running (started and not yet returned).
    bool Running() const { return running_.load(std::memory_order_acquire); }

private:
    void RunBody(const std::function<void()>& body, uint64_t generation);
    // Waits for the body of `generation` to end and joins it, if it is still the current one.
    // With `untilTakenBack`, also returns (false) once its stop is taken back. False when
    // the wait would close a cycle of waits.
    bool JoinGeneration(std::unique_lock<std::mutex>& lock, uint64_t generation, bool untilTakenBack = false);

    DeviceLifetime* owner_ = nullptr;
    mutable std::mutex handleMutex_;  // thread_, the generation counts and the stop's origin
    std::condition_variable bodyEnded_;
    boost::thread thread_;
    uint64_t generation_ = 0;  // of the last Start
    uint64_t ended_ = 0;       // the last generation whose body has returned
    bool stopFromOther_ = false;  // the current body's stop was asked for by another thread
    int stopWaiters_ = 0;         // Stop calls waiting for the current body
    bool ending_ = false;         // the current body has passed its last ResumeIfDue
    StopSignal stop_;
    std::atomic<bool> running_{false};
};

}  // namespace halvex::framework
