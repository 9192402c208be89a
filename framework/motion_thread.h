// The tick thread: about once a second it runs the device's Tick.
#pragma once

#include <cstdint>

#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

class CNetworkCamera;

class CNCMotionThread {
public:
    // Starts the thread for the device; with a null device no thread is started.
    explicit CNCMotionThread(CNetworkCamera* device);
    CNCMotionThread(const CNCMotionThread&) = delete;
    CNCMotionThread& operator=(const CNCMotionThread&) = delete;
    // Asks the thread to stop and waits for it.
    virtual ~CNCMotionThread();

    void RequestStop();
    bool IsStopRequested();
    void MarkFinished();
    bool IsFinished();

    // Whether a thread was started (false for a null device or when the system refused one).
    bool IsRunning() const { return m_thread.joinable(); }

    // The thread body; returns 1.
    static uint32_t ThreadProc(CNCMotionThread* self);

private:
    void Join();

    bool m_stopRequested = false;
    boost::mutex m_stopMutex;
    bool m_finished = false;
    boost::mutex m_finishedMutex;
    boost::thread m_thread;
    CNetworkCamera* m_device;
};
