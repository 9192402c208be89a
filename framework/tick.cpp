// The device's periodic work, one pass per second on the tick thread.
#include <string>

#include <boost/thread/lock_guard.hpp>

#include "framework/motion_thread.h"
#include "framework/network_camera.h"

namespace {
constexpr int64_t kFiveSeconds = 50000000;        // 100-ns units
constexpr uint64_t kExpiryAge = 2400000000ULL;    // 240 s
}  // namespace

bool CNetworkCamera::TickStopRequested() const { return m_motionThread.IsStopRequested(); }

void CNetworkCamera::Tick() {
    if (TickStopRequested()) return;
    if (!IsCamConnected()) {
        m_lastFiveSecondRound = 0;
        return;
    }

    // The cycle timer runs on the monotonic clock; 0 = not armed, 1 = armed by the first cycle.
    const int64_t now = static_cast<int64_t>(m_clock->SteadyNow());
    if (static_cast<int64_t>(m_lastFiveSecondRound.load()) < now - kFiveSeconds) {
        m_lastFiveSecondRound = m_lastFiveSecondRound.load() == 0 ? 1 : static_cast<uint64_t>(now);
        if (m_ioEnabled != 0) {
            RefreshSwitches();
            if (TickStopRequested()) return;
        }
        if (m_motionEnabled != 0) {
            RefreshAlarmSources();
            if (TickStopRequested()) return;
        }
        if (m_alarmExpiry) ExpireAlarms(m_clock->FileTimeNow() - kExpiryAge);
        if (m_auxExpiry) ExpireAuxEvents(m_clock->FileTimeNow() - kExpiryAge);
        if (TickStopRequested()) return;
        if (m_configPollRounds != 0 && m_configChangedClbk.Get().fn != nullptr) {
            ++m_configPollCounter;
            if (m_configPollCounter >= m_configPollRounds) {
                std::string text;
                bool changed = false;
                if (GetCurrentConfig(&text)) {
                    boost::lock_guard<boost::mutex> lock(m_lastConfigMutex);
                    changed = text != m_lastConfig;
                }
                if (changed) {
                    // Read again after the device answered: the host may have unregistered.
                    // No lock around the host's call: it may export the configuration.
                    const auto cb = m_configChangedClbk.Get();
                    if (cb.fn != nullptr) cb.fn(cb.ctxB, text.c_str(), cb.ctxA);
                    boost::lock_guard<boost::mutex> lock(m_lastConfigMutex);
                    m_lastConfig = text;
                }
                m_configPollCounter = 0;
            }
        }
    }

    if (m_motionEnabled != 0 && IsCamConnected()) {
        PollEvents();
        if (TickStopRequested()) return;
    }
    if (m_ioEnabled != 0 && IsCamConnected()) PollIO();
}
