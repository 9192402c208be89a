// The alarm sources of the analytic models: read from the event proxy when the
// device says they changed, mirrored into the framework's alarm map under stable
// alarm indices, and removed from it when the device no longer lists them.
#include <optional>
#include <set>
#include <vector>

#include "driver/alarm_index.h"
#include "driver/halvex_models.h"
#include "webservice/DeviceServiceSoapProxy.h"

namespace {

struct SourceRecord {
    std::string id;
    std::string type;
    std::string name;
    std::vector<std::string> assocIds;
    std::string state;
};

// A source that names channels belongs to one of them; one that names none, to all.
bool BelongsToChannel(const SourceRecord& source, const std::string& channelId) {
    if (source.assocIds.empty()) return true;
    for (const std::string& id : source.assocIds) {
        if (id == channelId) return true;
    }
    return false;
}

}  // namespace

bool CHalvexAnalytic::FindAlarmIndex(const std::string& id, int& index, bool add) {
    return halvex::events::FindAlarmIndex(alarmSources, id, &index, add);
}

int CHalvexAnalytic::RefreshAlarmSources() {
    if (eventStop.load()) return 0;
    bool haveProxy = false;
    {
        boost::mutex::scoped_lock lock(eventProxyMutex);
        haveProxy = eventProxy != nullptr;
    }
    if (!haveProxy) CreateEventProxy();
    if (!alarmSourcesDirty) return 0;
    // Cleared before the read: a failed read waits for the next "alarm.config" event.
    alarmSourcesDirty = false;

    std::optional<std::vector<SourceRecord>> sources;
    {
        boost::mutex::scoped_lock lock(eventProxyMutex);
        if (eventProxy == nullptr || !BeginEventCall()) return 0;
        _ns1__GetAlarmSources request;
        _ns1__GetAlarmSourcesResponse response;
        if (eventProxy->GetAlarmSources(&request, &response) == SOAP_OK && response.GetAlarmSourcesResult != nullptr) {
            sources.emplace();
            for (const ns1__AlarmSource* s : response.GetAlarmSourcesResult->AlarmSource) {
                if (s == nullptr) continue;
                SourceRecord record{s->id, s->type, s->name, {}, s->state};
                if (s->assocIds != nullptr) record.assocIds = s->assocIds->string;
                sources->push_back(std::move(record));
            }
        }
        eventProxy->destroy();
        EndEventCall();
    }
    if (!sources) return 0;

    const std::string channelId = EventTargetNow().liveVideoMediaId;
    std::set<uint32_t> seen;
    for (const SourceRecord& source : *sources) {
        if (!BelongsToChannel(source, channelId)) continue;
        int index = 0;
        FindAlarmIndex(source.id, index, true);
        seen.insert(static_cast<uint32_t>(index));
        const int kind = halvex::events::AlarmKindOf(source.type);
        if (source.state == "on") {
            AlarmOn(index, source.name, kind, 1);
        } else if (source.state == "off") {
            AlarmOn(index, source.name, kind, 0);
        } else {
            AlarmOff(index);
        }
    }

    // Every alarm the answer no longer lists goes, reported as AlarmOff reports a removal.
    boost::mutex::scoped_lock lock(m_alarmMutex);
    for (;;) {
        auto gone = m_alarms.begin();
        while (gone != m_alarms.end() && seen.count(gone->first) != 0) ++gone;
        if (gone == m_alarms.end()) break;
        const int index = static_cast<int>(gone->first);
        const std::string text = gone->second.text;
        const int kind = gone->second.kind;
        m_alarms.erase(gone);
        const AlarmCallbacks cb = m_alarmClbk.Get();
        if (cb.alarm != nullptr) cb.alarm(cb.ctxB, index, 0, text.c_str(), 0, kind, cb.ctxA);
    }
    return 0;
}
