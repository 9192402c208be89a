// The tick thread: about once a second it runs the device's Tick.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/worker_thread.h"

class CNetworkCamera;

// The device owns one of these for its whole life; each Start runs a new body on it.
// Stop requests wake the pause between passes at once. A stop only asks, under the device
// mutex and on the thread itself (a host callback of a pass disconnecting the device): the
// body returns after the pass, and a host thread joins it outside the mutex
// (JoinIfStopped), at its next Start, or at destruction. A Start while a body that was
// asked to stop still runs (a callback of a pass that disconnects and connects again, or
// a Connect on another thread meanwhile) lets that body go on instead.
class CNCMotionThread {
public:
    // No thread runs until Start; with a null device none ever does.
    explicit CNCMotionThread(CNetworkCamera* device);
    CNCMotionThread(const CNCMotionThread&) = delete;
    CNCMotionThread& operator=(const CNCMotionThread&) = delete;
    // Asks the thread to stop and waits for it.
    virtual ~CNCMotionThread();

    // Starts the body for the device, joining an earlier body that has ended first; true
    // while one runs and was not asked to stop. A body asked to stop that has not passed
    // its end yet is not waited for: it goes on ticking (true). False when no thread runs
    // afterwards (null device, device closing, system refused).
    bool Start();
    // Asks the body to end after its current pass; wakes its pause; a Start before it is
    // void. Any thread.
    void RequestStop();
    bool IsStopRequested() const;
    // Requests a stop and waits for the body, except on the tick thread itself (true when
    // no body runs any more).
    bool Stop();
    // Joins a body that was asked to stop or has ended (never one that runs on; never on
    // the tick thread itself).
    bool JoinIfStopped() { return m_thread.JoinIfStopped(); }

    void MarkFinished();
    bool IsFinished() const;

    // A body was started and has not returned.
    bool IsRunning() const { return m_thread.Running(); }
    // Running and not asked to stop.
    bool IsActive() const { return IsRunning() && !IsStopRequested(); }
    bool OnThisThread() const { return m_thread.OnThisThread(); }

    // The thread body; returns 1.
    static uint32_t ThreadProc(CNCMotionThread* self);

private:
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_restartDue{false};  // a Start came after the running body's stop
    halvex::framework::WorkerThread m_thread;
    CNetworkCamera* m_device;
};
