#include "framework/motion_thread.h"

#include "framework/network_camera.h"
#include "framework/thread_stacks.h"

namespace {
constexpr int64_t kOneSecond = 10000000;  // 100-ns units
constexpr int64_t kUnitsPerMs = 10000;
}  // namespace

CNCMotionThread::CNCMotionThread(CNetworkCamera* device)
    : m_thread(device != nullptr ? &device->m_life : nullptr), m_device(device) {}

CNCMotionThread::~CNCMotionThread() { Stop(); }

bool CNCMotionThread::Start() {
    if (m_device == nullptr) return false;
    if (m_thread.Running() && !m_thread.StopRequested()) return true;
    // One asked to stop goes on (its callback disconnected and connects again, or this
    // Connect came while it was ending), unless it is past its end already.
    if (m_thread.ContinueInBody(m_restartDue)) return true;
    // Past its last pass: it returns at once.
    m_thread.Join();
    m_finished = false;
    return m_thread.Start("NC tick", [this] { ThreadProc(this); }, halvex::framework::kWorkerStackSize);
}

void CNCMotionThread::RequestStop() {
    m_restartDue = false;
    m_thread.RequestStop();
}

bool CNCMotionThread::IsStopRequested() const { return m_thread.StopRequested(); }

bool CNCMotionThread::Stop() {
    m_restartDue = false;
    return m_thread.Stop();
}

void CNCMotionThread::MarkFinished() { m_finished = true; }

bool CNCMotionThread::IsFinished() const { return m_finished.load(); }

uint32_t CNCMotionThread::ThreadProc(CNCMotionThread* self) {
    CNetworkCamera* device = self->m_device;
    halvex::framework::FrameworkClock& clock = *device->m_clock;
    for (;;) {
        if (self->IsStopRequested()) {
            if (self->m_thread.ResumeIfDue(self->m_restartDue)) continue;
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
        // A stop request ends the pause at once.
        if (pause > 0) self->m_thread.Pause(clock, static_cast<uint32_t>(pause));
    }
}
