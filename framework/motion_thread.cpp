#include "framework/motion_thread.h"

#include <chrono>
#include <thread>

#include <boost/thread/lock_guard.hpp>

#include "common/log.h"
#include "framework/network_camera.h"
#include "framework/thread_stacks.h"

namespace {
constexpr int64_t kOneSecond = 10000000;  // 100-ns units
constexpr int64_t kUnitsPerMs = 10000;
}  // namespace

CNCMotionThread::CNCMotionThread(CNetworkCamera* device) : m_device(device) {
    if (device == nullptr) return;
    try {
        boost::thread::attributes attrs;
        attrs.set_stack_size(halvex::framework::kWorkerStackSize);
        m_thread = boost::thread(attrs, [this] { ThreadProc(this); });
    } catch (const std::exception& e) {
        // The device works on without periodic work; nothing to join.
        halvex::LogLine(std::string("NC tick thread not started: ") + e.what());
    }
}

CNCMotionThread::~CNCMotionThread() {
    RequestStop();
    Join();
}

void CNCMotionThread::Join() {
    // A finished body may not have returned yet: join whenever the thread is joinable.
    if (!m_thread.joinable()) return;
    try {
        m_thread.join();
    } catch (...) {
    }
    if (m_thread.joinable()) m_thread.detach();  // join failed: never leave a joinable handle behind
}

void CNCMotionThread::RequestStop() {
    boost::lock_guard<boost::mutex> lock(m_stopMutex);
    m_stopRequested = true;
}

bool CNCMotionThread::IsStopRequested() {
    boost::lock_guard<boost::mutex> lock(m_stopMutex);
    return m_stopRequested;
}

void CNCMotionThread::MarkFinished() {
    boost::lock_guard<boost::mutex> lock(m_finishedMutex);
    m_finished = true;
}

bool CNCMotionThread::IsFinished() {
    boost::lock_guard<boost::mutex> lock(m_finishedMutex);
    return m_finished;
}

uint32_t CNCMotionThread::ThreadProc(CNCMotionThread* self) {
    CNetworkCamera* device = self->m_device;
    halvex::framework::FrameworkClock& clock = *device->m_clock;
    // The creator publishes the object in m_motionThread right after the constructor
    // returns; Tick takes a missing object for a stop, so the first pass waits for it.
    while (device->m_motionThread.load() != self && !self->IsStopRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (;;) {
        if (self->IsStopRequested()) {
            self->MarkFinished();
            return 1;
        }
        const int64_t t0 = static_cast<int64_t>(clock.SteadyNow());
        try {
            device->Tick();
        } catch (...) {
            // A failing pass must not end the host process; the next pass tries again.
        }
        const int64_t elapsed = static_cast<int64_t>(clock.SteadyNow()) - t0;
        if (elapsed >= kOneSecond) continue;
        if (self->IsStopRequested()) continue;
        int64_t pause = 1000 - elapsed / kUnitsPerMs;
        if (pause > 1000) pause = 1000;
        if (pause > 0) clock.SleepMs(static_cast<uint32_t>(pause));
    }
}
