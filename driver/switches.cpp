// The output switches of the analytic models: read from the event proxy when the
// device says they changed, mirrored into the framework's auxiliary map by their
// position in the device's list, and set by the host through the main proxy.
#include <optional>
#include <vector>

#include "driver/halvex_models.h"
#include "webservice/DeviceServiceSoapProxy.h"

namespace {

struct SwitchRecord {
    std::string id;
    std::string name;
    std::string state;
};

}  // namespace

int CHalvexAnalytic::RefreshSwitches() {
    if (eventStop.load() || !switchesDirty) return 0;
    std::optional<std::vector<SwitchRecord>> switches;
    {
        boost::mutex::scoped_lock lock(eventProxyMutex);
        // Read only once the alarm-source refresh has created the event proxy.
        if (eventProxy == nullptr) return 0;
        switchesDirty = false;
        if (!BeginEventCall()) return 0;
        _ns1__GetSwitches request;
        _ns1__GetSwitchesResponse response;
        if (eventProxy->GetSwitches(&request, &response) == SOAP_OK && response.GetSwitchesResult != nullptr) {
            switches.emplace();
            for (const ns1__Switch* s : response.GetSwitchesResult->Switch) {
                if (s != nullptr) switches->push_back({s->id, s->name, s->state});
            }
        }
        eventProxy->destroy();
        EndEventCall();
    }
    if (!switches) return 0;
    {
        boost::mutex::scoped_lock lock(switchIndexMutex_);
        for (size_t i = 0; i < switches->size(); ++i) switchIndex[(*switches)[i].id] = static_cast<int>(i);
    }
    for (size_t i = 0; i < switches->size(); ++i) {
        const SwitchRecord& s = (*switches)[i];
        if (s.state == "disabled") {
            AuxOff(static_cast<int>(i));
        } else {
            AuxOn(static_cast<int>(i), s.name, 0);
        }
    }
    return 0;
}

int CHalvexAnalytic::SetAuxValue(int index, int on) {
    std::string switchId;
    {
        boost::mutex::scoped_lock lock(switchIndexMutex_);
        auto it = switchIndex.begin();
        while (it != switchIndex.end() && it->second != index) ++it;
        if (it == switchIndex.end()) return rc(ResultCode::InvalidData);
        switchId = it->first;
    }
    boost::mutex::scoped_lock lock(proxyMutex);
    if (mainProxy == nullptr) return rc(ResultCode::CommunicationError);
    _ns1__SetSwitchState request;
    _ns1__SetSwitchStateResponse response;
    request.switchId = switchId;
    request.setState = on == 0 ? ns1__SwitchSetState__off : ns1__SwitchSetState__on;
    const int result = mainProxy->SetSwitchState(&request, &response);
    mainProxy->destroy();
    // The new state reaches the host through the device's "switch.state" event.
    return result == SOAP_OK ? rc(ResultCode::Success) : rc(ResultCode::CommunicationError);
}
