// The event subscription of the analytic models: one long poll per tick pass on the
// event proxy, and the dispatch of the events it returns. The events are copied out
// of the reply and the reply released before any of them reaches the host, so a
// host callback may disconnect the device.
#include <optional>
#include <vector>

#include "driver/halvex_models.h"
#include "webservice/DeviceServiceSoapProxy.h"

struct CHalvexAnalytic::EventRecord {
    std::string name;
    std::string source;
    // The value's text when it is a string value; a missing value, and a value of
    // another kind, count as none.
    std::optional<std::string> value;
};

namespace {

constexpr const char* kEventPrefixes[] = {"alarm", "switch", "system.confighash"};
constexpr double kSubscriptionSeconds = 60.0;
constexpr double kPollSeconds = 30.0;  // within the event proxy's 60-second receive time-out

}  // namespace

void CHalvexAnalytic::DispatchEvent(const EventRecord& event) {
    using Handler = void (CHalvexAnalytic::*)(const EventRecord&);
    struct Route {
        const char* name;
        Handler handler;
    };
    static const Route kRoutes[] = {
        {"alarm.state", &CHalvexAnalytic::OnAlarmStateEvent},
        {"switch.state", &CHalvexAnalytic::OnSwitchStateEvent},
        {"alarm.config", &CHalvexAnalytic::OnAlarmConfigEvent},
        {"switch.config", &CHalvexAnalytic::OnSwitchConfigEvent},
        {"system.confighash", &CHalvexAnalytic::OnConfigHashEvent},
    };
    for (const Route& route : kRoutes) {
        if (event.name == route.name) {
            (this->*route.handler)(event);
            return;
        }
    }
    // Any other name changes nothing.
}

void CHalvexAnalytic::OnAlarmStateEvent(const EventRecord& event) {
    if (!event.value) return;
    int index = 0;
    if (!FindAlarmIndex(event.source, index, false)) return;
    SetAlarmState(index, *event.value == "on" ? 1 : 0, 0, 0, 0);
}

void CHalvexAnalytic::OnSwitchStateEvent(const EventRecord& event) {
    if (!event.value) return;
    int state = 0;
    if (*event.value == "on") {
        state = 1;
    } else if (*event.value != "off") {
        return;
    }
    int index = 0;
    {
        boost::mutex::scoped_lock lock(switchIndexMutex_);
        auto it = switchIndex.find(event.source);
        if (it == switchIndex.end()) return;
        index = it->second;
    }
    SetAuxState(index, state);
}

void CHalvexAnalytic::OnAlarmConfigEvent(const EventRecord&) { alarmSourcesDirty = true; }

void CHalvexAnalytic::OnSwitchConfigEvent(const EventRecord&) { switchesDirty = true; }

void CHalvexAnalytic::OnConfigHashEvent(const EventRecord& event) {
    if (!event.value) return;
    {
        boost::mutex::scoped_lock lock(m_lastConfigMutex);
        if (*event.value == m_lastConfig) return;
    }
    const auto cb = m_configChangedClbk.Get();
    if (cb.fn != nullptr) cb.fn(cb.ctxB, event.value->c_str(), cb.ctxA);
    boost::mutex::scoped_lock lock(m_lastConfigMutex);
    m_lastConfig = *event.value;
}

int CHalvexAnalytic::PollEvents() {
    if (eventStop.load()) return 0;
    std::vector<EventRecord> events;
    {
        boost::mutex::scoped_lock lock(eventProxyMutex);
        if (eventProxy == nullptr || !BeginEventCall()) return 0;
        if (subscriptionId.empty()) {
            ns1__ArrayOfString prefixes;
            for (const char* p : kEventPrefixes) prefixes.string.emplace_back(p);
            _ns1__Subscribe request;
            _ns1__SubscribeResponse response;
            request.eventPrefixes = &prefixes;
            request.timeoutSeconds = kSubscriptionSeconds;
            request.offlineSeqNo = nullptr;
            if (eventProxy->Subscribe(&request, &response) == SOAP_OK) {
                subscriptionId = response.SubscribeResult;
            } else if (!eventStop.load()) {
                subscriptionLost = true;  // the lists were read with no subscription after them
            }
            if (!subscriptionId.empty() && subscriptionLost) {
                // What changed while no subscription held the events is read from the lists.
                subscriptionLost = false;
                alarmSourcesDirty = true;
                switchesDirty = true;
            }
        }
        if (!subscriptionId.empty() && !eventStop.load()) {
            _ns1__GetWaitingEvents request;
            _ns1__GetWaitingEventsResponse response;
            request.subscriptionId = subscriptionId;
            request.timeoutSeconds = kPollSeconds;
            if (eventProxy->GetWaitingEvents(&request, &response) != SOAP_OK) {
                // The next poll subscribes again; a poll that the stop shut down says
                // nothing about the subscription, which a reconnect goes on using.
                if (!eventStop.load()) {
                    subscriptionId.clear();
                    subscriptionLost = true;
                }
            } else if (response.GetWaitingEventsResult != nullptr) {
                for (const ns1__Event* e : response.GetWaitingEventsResult->Event) {
                    if (e == nullptr) continue;
                    EventRecord record{e->name, e->source, std::nullopt};
                    if (const auto* text = dynamic_cast<const ns1__GenericString*>(e->value)) record.value = text->value;
                    events.push_back(std::move(record));
                }
            }
        }
        eventProxy->destroy();
        EndEventCall();
    }
    for (const EventRecord& event : events) DispatchEvent(event);
    return 0;
}
