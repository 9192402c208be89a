// The output switches of the analytic models: read from the event proxy when the
// device says they changed (and again after a failed read or a lost subscription),
// mirrored with their states into the framework's auxiliary map under an index that
// stays the switch's own, and set by the host through the main proxy.
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "driver/halvex_models.h"
#include "webservice/DeviceServiceSoapProxy.h"

namespace {

struct SwitchRecord {
    std::string id;
    std::string name;
    std::string state;
};

// The switch index of every entry of a new list (-1 for an id the list repeats). An
// index that a switch held stays its own while the device object lives: the switch
// keeps it, gets it back when it returns, and no other switch is given it, so an index
// the host knows never drives another relay. A new switch takes its position in the
// list when no switch ever held that index, else the lowest index none ever held.
// False when `stopped` said so.
template <typename Stopped>
bool AssignSwitchIndices(const std::map<std::string, int>& held, const std::vector<SwitchRecord>& list,
                         const Stopped& stopped, std::vector<int>* indices) {
    indices->assign(list.size(), -1);
    std::set<std::string_view> listed;
    std::set<int> taken;
    for (const auto& entry : held) taken.insert(entry.second);
    std::vector<size_t> fresh;  // positions of switches that never held an index
    for (size_t i = 0; i < list.size(); ++i) {
        if (stopped()) return false;
        if (!listed.insert(list[i].id).second) continue;
        const auto known = held.find(list[i].id);
        if (known == held.end()) {
            fresh.push_back(i);
        } else {
            (*indices)[i] = known->second;
        }
    }
    std::vector<size_t> displaced;
    for (const size_t i : fresh) {
        if (stopped()) return false;
        if (taken.insert(static_cast<int>(i)).second) {
            (*indices)[i] = static_cast<int>(i);
        } else {
            displaced.push_back(i);
        }
    }
    int next = 0;
    for (const size_t i : displaced) {
        if (stopped()) return false;
        while (taken.count(next) != 0) ++next;
        taken.insert(next);
        (*indices)[i] = next;
    }
    return true;
}

// The state a switch is announced with: 1 for "on", else 0. Only "on" and "off" are
// states read again; any other word leaves a known switch's state as it is.
int SwitchStateOf(const std::string& state) { return state == "on" ? 1 : 0; }
bool IsSwitchState(const std::string& state) { return state == "on" || state == "off"; }

}  // namespace

int CHalvexAnalytic::RefreshSwitches() {
    if (eventStop.load() || !switchesDirty) return 0;
    const auto stopped = [this] { return eventStop.load() || TickStopRequested(); };
    // A read that our own stop ended is made again after the next Connect; one that the
    // device failed, on the next five-second round.
    const auto readAgain = [this] {
        switchesDirty = true;
        return 0;
    };
    std::optional<std::vector<SwitchRecord>> switches;
    {
        boost::mutex::scoped_lock lock(eventProxyMutex);
        // Read only once the alarm-source refresh has created the event proxy.
        if (eventProxy == nullptr) return 0;
        if (!BeginEventCall()) return 0;
        switchesDirty = false;
        _ns1__GetSwitches request;
        _ns1__GetSwitchesResponse response;
        if (eventProxy->GetSwitches(&request, &response) == SOAP_OK && response.GetSwitchesResult != nullptr) {
            switches.emplace();
            for (const ns1__Switch* s : response.GetSwitchesResult->Switch) {
                if (stopped()) break;
                if (s != nullptr) switches->push_back({s->id, s->name, s->state});
            }
        }
        eventProxy->destroy();
        EndEventCall();
    }
    if (stopped() || !switches) return readAgain();

    // The answer is the device's whole list: a switch it no longer has leaves the
    // index map and the auxiliary map, and the host hears of its removal. Only this
    // thread writes switchIndex, so it reads the map without the lock; the host's
    // readers wait only for the swap below.
    std::vector<int> indices;
    if (!AssignSwitchIndices(switchIndicesHeld, *switches, stopped, &indices)) return readAgain();
    std::vector<int> removed;
    {
        std::set<std::string_view> listed;
        for (const SwitchRecord& s : *switches) listed.insert(s.id);
        for (const auto& [id, index] : switchIndex) {
            if (listed.count(id) == 0) removed.push_back(index);
        }
    }
    // Until the new map is in place the old one stands, so a stop here leaves the
    // removals to the next read.
    for (const int index : removed) {
        if (stopped()) return readAgain();
        AuxOff(index);
    }
    {
        std::map<std::string, int> next;
        for (size_t i = 0; i < switches->size(); ++i) {
            if (indices[i] >= 0) next.emplace((*switches)[i].id, indices[i]);
        }
        switchIndicesHeld.insert(next.begin(), next.end());
        boost::mutex::scoped_lock lock(switchIndexMutex_);
        switchIndex.swap(next);
    }
    for (size_t i = 0; i < switches->size(); ++i) {
        if (stopped()) return readAgain();
        if (indices[i] < 0) continue;  // listed twice: the first entry counts
        const SwitchRecord& s = (*switches)[i];
        if (s.state == "disabled") {
            AuxOff(indices[i]);
            continue;
        }
        // A new switch is announced with its state; a known one whose state changed
        // while no event told of it (a lost subscription) reports the change.
        AuxOn(indices[i], s.name, SwitchStateOf(s.state));
        if (IsSwitchState(s.state)) SetAuxStateIfChanged(indices[i], SwitchStateOf(s.state));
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
    // A device stop ends the request under way.
    const halvex::driver::HostCallScope hostCall(hostCalls_);
    boost::mutex::scoped_lock lock(proxyMutex);
    if (mainProxy == nullptr) return rc(ResultCode::CommunicationError);
    const halvex::driver::HostCallMark mark(mainProxy);
    if (!mark) return rc(ResultCode::CommunicationError);
    _ns1__SetSwitchState request;
    _ns1__SetSwitchStateResponse response;
    request.switchId = switchId;
    request.setState = on == 0 ? ns1__SwitchSetState__off : ns1__SwitchSetState__on;
    const int result = mainProxy->SetSwitchState(&request, &response);
    mainProxy->destroy();
    // The new state reaches the host through the device's "switch.state" event.
    return result == SOAP_OK ? rc(ResultCode::Success) : rc(ResultCode::CommunicationError);
}
