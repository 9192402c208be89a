// Pure rules of the alarm sources: the alarm kind of a source type, the 32-bit hash
// that seeds a source's alarm index, and the index lookup with its collision walk.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace halvex::events {

// The kind handed to the host with an alarm, from the source's type text.
enum AlarmKind : int {
    kAlarmMotion = 0,
    kAlarmOtherAnalytic = 1,
    kAlarmPhysical = 2,
    kAlarmObstruction = 3,
    kAlarmOther = 4,
};
int AlarmKindOf(const std::string& type);

// The hash of the id's bytes (each byte widened as a signed 8-bit value), mixed per
// byte as boost::hash mixes a string on 32-bit builds, without final mixing.
uint32_t AlarmIdHash(const std::string& id);

// The alarm index of a source id: the stored one, else (with `add`) the hash taken as
// a signed value and raised by one while another id holds it, stored for the id.
// False when the id is unknown and `add` is false.
bool FindAlarmIndex(std::map<std::string, int>& sources, const std::string& id, int* index, bool add);

}  // namespace halvex::events
