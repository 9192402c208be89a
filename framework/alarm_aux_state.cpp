// Alarm and auxiliary state: the host hears of a new entry, a changed text, a
// changed state and a removal, never of a repeat. Each notice is posted under its map's
// lock, so notices reach the host in the order of the changes, and sent after the lock is
// released (OrderedNotices): no map lock is held while the host is called.
#include <cstdint>

#include <boost/thread/lock_guard.hpp>

#include "framework/network_camera.h"

namespace {
uint32_t Key(int id) { return static_cast<uint32_t>(id); }
}  // namespace

bool CNetworkCamera::PostAlarmNotice(int id, int present, const std::string& text, int state, int kind) {
    return m_stateNotices.Post([this, id, present, text, state, kind] {
        // The record is read at the call: the host may have unregistered (or quit) meanwhile.
        const auto cb = m_alarmClbk.Get();
        if (cb.alarm != nullptr) cb.alarm(cb.ctxB, id, present, text.c_str(), state, kind, cb.ctxA);
    });
}

void CNetworkCamera::DeliverStateNotices() { m_stateNotices.Deliver(); }

void CNetworkCamera::AlarmOn(int id, const std::string& text, int kind, int state) {
    const uint64_t now = m_clock->FileTimeNow();
    bool deliver = false;
    {
        boost::lock_guard<boost::mutex> lock(m_alarmMutex);
        auto it = m_alarms.find(Key(id));
        bool changed = false;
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
        if (changed) deliver = PostAlarmNotice(id, 1, text, state, kind);
    }
    if (deliver) DeliverStateNotices();
}

void CNetworkCamera::AlarmOff(int id) {
    bool deliver = false;
    {
        boost::lock_guard<boost::mutex> lock(m_alarmMutex);
        auto it = m_alarms.find(Key(id));
        if (it == m_alarms.end()) return;
        deliver = PostAlarmNotice(id, 0, it->second.text, 0, it->second.kind);
        m_alarms.erase(it);
    }
    if (deliver) DeliverStateNotices();
}

void CNetworkCamera::SetAlarmState(int id, int state, int value1, int value2, int value3) {
    bool deliver = false;
    {
        boost::lock_guard<boost::mutex> lock(m_alarmMutex);
        auto it = m_alarms.find(Key(id));
        if (it == m_alarms.end()) return;
        const auto newState = static_cast<uint8_t>(state);
        if (it->second.state == newState) return;
        it->second.state = newState;
        const int kind = it->second.kind;
        deliver = m_stateNotices.Post([this, id, state, kind, value1, value2, value3] {
            const auto cb = m_alarmClbk.Get();
            if (cb.state != nullptr) cb.state(cb.ctxB, state, id, kind, value1, value2, value3, cb.ctxA);
        });
    }
    if (deliver) DeliverStateNotices();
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

bool CNetworkCamera::PostAuxNotice(int id, int present, const std::string& text, int state) {
    return m_stateNotices.Post([this, id, present, text, state] {
        const auto cb = m_auxClbk.Get();
        if (cb.aux != nullptr) cb.aux(cb.ctxB, id, present, text.c_str(), state, cb.ctxA);
    });
}

void CNetworkCamera::AuxOn(int id, const std::string& text, int state) {
    const uint64_t now = m_clock->FileTimeNow();
    bool deliver = false;
    {
        boost::lock_guard<boost::mutex> lock(m_auxMutex);
        auto it = m_auxEntries.find(Key(id));
        bool changed = false;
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
        if (changed) deliver = PostAuxNotice(id, 1, text, state);
    }
    if (deliver) DeliverStateNotices();
}

void CNetworkCamera::AuxOff(int id) {
    bool deliver = false;
    {
        boost::lock_guard<boost::mutex> lock(m_auxMutex);
        auto it = m_auxEntries.find(Key(id));
        if (it == m_auxEntries.end()) return;
        deliver = PostAuxNotice(id, 0, it->second.text, 0);
        m_auxEntries.erase(it);
    }
    if (deliver) DeliverStateNotices();
}

void CNetworkCamera::SetAuxState(int id, int state) { StoreAuxState(id, state, false); }

void CNetworkCamera::SetAuxStateIfChanged(int id, int state) { StoreAuxState(id, state, true); }

void CNetworkCamera::StoreAuxState(int id, int state, bool onlyOnChange) {
    bool deliver = false;
    {
        boost::lock_guard<boost::mutex> lock(m_auxMutex);
        auto it = m_auxEntries.find(Key(id));
        if (it == m_auxEntries.end()) return;
        const auto newState = static_cast<uint8_t>(state);
        if (onlyOnChange && it->second.state == newState) return;
        it->second.state = newState;
        deliver = m_stateNotices.Post([this, id, state] {
            const auto cb = m_auxClbk.Get();
            if (cb.state != nullptr) cb.state(cb.ctxB, state, id, cb.ctxA);
        });
    }
    if (deliver) DeliverStateNotices();
}

void CNetworkCamera::ExpireAuxEvents(uint64_t limit) {
    for (;;) {
        bool found = false;
        bool deliver = false;
        {
            boost::lock_guard<boost::mutex> lock(m_auxMutex);
            for (auto it = m_auxEntries.begin(); it != m_auxEntries.end(); ++it) {
                if (static_cast<int64_t>(it->second.time) < static_cast<int64_t>(limit)) {
                    deliver = PostAuxNotice(static_cast<int>(it->first), 0, it->second.text, 0);
                    m_auxEntries.erase(it);
                    found = true;
                    break;
                }
            }
        }
        if (deliver) DeliverStateNotices();
        if (!found) return;
    }
}
