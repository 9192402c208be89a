// Alarm and auxiliary state: the host hears of a new entry, a changed text, a
// changed state and a removal, never of a repeat.
#include <cstdint>

#include <boost/thread/lock_guard.hpp>

#include "framework/network_camera.h"

namespace {
uint32_t Key(int id) { return static_cast<uint32_t>(id); }
}  // namespace

void CNetworkCamera::AlarmOn(int id, const std::string& text, int kind, int state) {
    const uint64_t now = m_clock->FileTimeNow();
    bool changed = false;
    {
        boost::lock_guard<boost::mutex> lock(m_alarmMutex);
        auto it = m_alarms.find(Key(id));
        if (it != m_alarms.end()) {
            if (it->second.text != text) {
                it->second.text = text;
                changed = true;
            }
            it->second.time = now;
        } else {
            m_alarms.emplace(Key(id), AlarmEntry{text, static_cast<uint8_t>(state), kind, now});
            changed = true;
        }
    }
    if (!changed) return;
    const auto cb = m_alarmClbk.Get();
    if (cb.alarm != nullptr) cb.alarm(cb.ctxB, id, 1, text.c_str(), state, kind, cb.ctxA);
}

void CNetworkCamera::AlarmOff(int id) {
    boost::lock_guard<boost::mutex> lock(m_alarmMutex);
    auto it = m_alarms.find(Key(id));
    if (it == m_alarms.end()) return;
    const std::string text = it->second.text;
    const int kind = it->second.kind;
    m_alarms.erase(it);
    const auto cb = m_alarmClbk.Get();
    if (cb.alarm != nullptr) cb.alarm(cb.ctxB, id, 0, text.c_str(), 0, kind, cb.ctxA);
}

void CNetworkCamera::SetAlarmState(int id, int state, int value1, int value2, int value3) {
    boost::lock_guard<boost::mutex> lock(m_alarmMutex);
    auto it = m_alarms.find(Key(id));
    if (it == m_alarms.end()) return;
    const auto newState = static_cast<uint8_t>(state);
    if (it->second.state == newState) return;
    it->second.state = newState;
    const auto cb = m_alarmClbk.Get();
    if (cb.state != nullptr) cb.state(cb.ctxB, state, id, it->second.kind, value1, value2, value3, cb.ctxA);
}

void CNetworkCamera::ExpireAlarms(uint64_t limit) {
    for (;;) {
        bool found = false;
        uint32_t id = 0;
        {
            boost::lock_guard<boost::mutex> lock(m_alarmMutex);
            for (const auto& [key, entry] : m_alarms) {
                if (static_cast<int64_t>(entry.time) < static_cast<int64_t>(limit)) {
                    id = key;
                    found = true;
                    break;
                }
            }
        }
        if (!found) return;
        AlarmOff(static_cast<int>(id));
    }
}

void CNetworkCamera::AuxOn(int id, const std::string& text, int state) {
    const uint64_t now = m_clock->FileTimeNow();
    bool changed = false;
    {
        boost::lock_guard<boost::mutex> lock(m_auxMutex);
        auto it = m_auxEntries.find(Key(id));
        if (it != m_auxEntries.end()) {
            it->second.time = now;
            if (it->second.text != text) {
                it->second.text = text;
                changed = true;
            }
        } else {
            m_auxEntries.emplace(Key(id), AuxEntry{text, static_cast<uint8_t>(state), now});
            changed = true;
        }
    }
    if (!changed) return;
    const auto cb = m_auxClbk.Get();
    if (cb.aux != nullptr) cb.aux(cb.ctxB, id, 1, text.c_str(), state, cb.ctxA);
}

void CNetworkCamera::AuxOff(int id) {
    std::string text;
    {
        boost::lock_guard<boost::mutex> lock(m_auxMutex);
        auto it = m_auxEntries.find(Key(id));
        if (it == m_auxEntries.end()) return;
        text = it->second.text;
        m_auxEntries.erase(it);
    }
    const auto cb = m_auxClbk.Get();
    if (cb.aux != nullptr) cb.aux(cb.ctxB, id, 0, text.c_str(), 0, cb.ctxA);
}

void CNetworkCamera::SetAuxState(int id, int state) { StoreAuxState(id, state, false); }

void CNetworkCamera::SetAuxStateIfChanged(int id, int state) { StoreAuxState(id, state, true); }

void CNetworkCamera::StoreAuxState(int id, int state, bool onlyOnChange) {
    boost::lock_guard<boost::mutex> lock(m_auxMutex);
    auto it = m_auxEntries.find(Key(id));
    if (it == m_auxEntries.end()) return;
    const auto newState = static_cast<uint8_t>(state);
    if (onlyOnChange && it->second.state == newState) return;
    it->second.state = newState;
    const auto cb = m_auxClbk.Get();
    if (cb.state != nullptr) cb.state(cb.ctxB, state, id, cb.ctxA);
}

void CNetworkCamera::ExpireAuxEvents(uint64_t limit) {
    for (;;) {
        bool found = false;
        uint32_t id = 0;
        std::string text;
        {
            boost::lock_guard<boost::mutex> lock(m_auxMutex);
            for (auto it = m_auxEntries.begin(); it != m_auxEntries.end(); ++it) {
                if (static_cast<int64_t>(it->second.time) < static_cast<int64_t>(limit)) {
                    id = it->first;
                    text = it->second.text;
                    m_auxEntries.erase(it);
                    found = true;
                    break;
                }
            }
        }
        if (!found) return;
        const auto cb = m_auxClbk.Get();
        if (cb.aux != nullptr) cb.aux(cb.ctxB, static_cast<int>(id), 0, text.c_str(), 0, cb.ctxA);
    }
}
