// The alarm sources of the analytic models: read from the event proxy when the
// device says they changed (and again after a failed read or a lost subscription),
// mirrored with their states into the framework's alarm map under stable alarm
// indices, and removed from it when the device no longer lists them.
#include <algorithm>
#include <optional>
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
    // Cleared for the read and set again when it fails: a read that the device failed
    // is made again on the next five-second round, one that our own stop ended after
    // the next Connect, or the sources would stay unread until the device changed them.
    alarmSourcesDirty = false;
    const auto stopped = [this] { return eventStop.load() || TickStopRequested(); };
    const auto readAgain = [this] {
        alarmSourcesDirty = true;
        return 0;
    };

    std::optional<std::vector<SourceRecord>> sources;
    {
        boost::mutex::scoped_lock lock(eventProxyMutex);
        if (eventProxy == nullptr || !BeginEventCall()) return readAgain();
        _ns1__GetAlarmSources request;
        _ns1__GetAlarmSourcesResponse response;
        if (eventProxy->GetAlarmSources(&request, &response) == SOAP_OK && response.GetAlarmSourcesResult != nullptr) {
            sources.emplace();
            for (const ns1__AlarmSource* s : response.GetAlarmSourcesResult->AlarmSource) {
                if (stopped()) break;
                if (s == nullptr) continue;
                SourceRecord record{s->id, s->type, s->name, {}, s->state};
                if (s->assocIds != nullptr) record.assocIds = s->assocIds->string;
                sources->push_back(std::move(record));
            }
        }
        eventProxy->destroy();
        EndEventCall();
    }
    if (stopped() || !sources) return readAgain();

    const std::string channelId = EventTargetNow().liveVideoMediaId;
    std::vector<uint32_t> seen;
    seen.reserve(sources->size());
    for (const SourceRecord& source : *sources) {
        if (stopped()) return readAgain();
        if (!BelongsToChannel(source, channelId)) continue;
        int index = 0;
        FindAlarmIndex(source.id, index, true);
        seen.push_back(static_cast<uint32_t>(index));
        const int kind = halvex::events::AlarmKindOf(source.type);
        if (source.state == "on" || source.state == "off") {
            const int state = source.state == "on" ? 1 : 0;
            AlarmOn(index, source.name, kind, state);
            // A known source whose state changed while no event told of it (a lost
            // subscription) reports the change; a new one came with its state.
            SetAlarmState(index, state, 0, 0, 0);
        } else {
            AlarmOff(index);
        }
    }
    std::sort(seen.begin(), seen.end());

    // Every alarm the answer no longer lists goes, reported as AlarmOff reports a
    // removal, lowest index first, in one pass over the map; the host hears of them once
    // the map's lock is released.
    bool cut = false;
    bool deliver = false;
    {
        boost::mutex::scoped_lock lock(m_alarmMutex);
        for (auto it = m_alarms.begin(); it != m_alarms.end();) {
            if (std::binary_search(seen.begin(), seen.end(), it->first)) {
                ++it;
                continue;
            }
            if (stopped()) {
                cut = true;
                break;
            }
            if (PostAlarmNotice(static_cast<int>(it->first), 0, it->second.text, 0, it->second.kind)) deliver = true;
            it = m_alarms.erase(it);
        }
    }
    if (deliver) DeliverStateNotices();
    return cut ? readAgain() : 0;
}
