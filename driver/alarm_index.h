// Pure rules of the alarm sources: the alarm kind of a source type, the 32-bit hash
// that seeds a source's alarm index, and the table of indices with its collision walk.
#pragma once

#include <cstddef>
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

// The alarm index of every source id seen so far. A new id gets its hash taken as a
// signed value, raised by one (wrapping) while another id holds it. Ids are never
// forgotten, so a source keeps its index after it disappears and comes back.
//
// Beside the ids, the table keeps the runs of consecutive taken indices: a new id's
// walk jumps the whole run that holds its hash, so ids that all hash alike cost a
// logarithmic step each, not a walk over every index taken before them.
class AlarmIndexTable {
public:
    // The stored index of the id; false when the id is unknown.
    bool Find(const std::string& id, int* index) const;
    // The stored index of the id, else a new one as described above.
    int Add(const std::string& id);
    size_t size() const { return byId_.size(); }
    bool empty() const { return byId_.empty(); }

private:
    // The first index at or after `candidate` (wrapping) that no id holds.
    uint32_t FirstFreeFrom(uint32_t candidate) const;
    void Take(uint32_t index);

    std::map<std::string, int> byId_;
    // First index of a run -> its last index. Runs never overlap or touch, except across
    // the wrap from 0xffffffff to 0, which stays two runs.
    std::map<uint32_t, uint32_t> runs_;
};

// The alarm index of a source id: the stored one, else (with `add`) a new one.
// False when the id is unknown and `add` is false.
bool FindAlarmIndex(AlarmIndexTable& sources, const std::string& id, int* index, bool add);

}  // namespace halvex::events
