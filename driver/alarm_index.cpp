#include "driver/alarm_index.h"

#include <cstring>
#include <iterator>

namespace halvex::events {
namespace {

struct KindRule {
    const char* text;
    bool prefix;  // the type begins with the text (else: equals it)
    int kind;
};

// Tried in this order; the first that fits decides.
constexpr KindRule kKindRules[] = {
    {"analytic.motion", false, kAlarmMotion},
    {"analytic.obstruction", false, kAlarmObstruction},
    {"analytic", true, kAlarmOtherAnalytic},
    {"physical", false, kAlarmPhysical},
};

uint32_t Rotl(uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }

}  // namespace

int AlarmKindOf(const std::string& type) {
    for (const KindRule& rule : kKindRules) {
        const size_t n = std::strlen(rule.text);
        if (rule.prefix ? type.compare(0, n, rule.text) == 0 : type == rule.text) return rule.kind;
    }
    return kAlarmOther;
}

uint32_t AlarmIdHash(const std::string& id) {
    uint32_t h = 0;
    for (const char c : id) {
        uint32_t k = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        k *= 0xcc9e2d51u;
        k = Rotl(k, 15);
        k *= 0x1b873593u;
        h ^= k;
        h = Rotl(h, 13);
        h = h * 5u + 0xe6546b64u;
    }
    return h;
}

bool AlarmIndexTable::Find(const std::string& id, int* index) const {
    const auto it = byId_.find(id);
    if (it == byId_.end()) return false;
    *index = it->second;
    return true;
}

int AlarmIndexTable::Add(const std::string& id) {
    int index = 0;
    if (Find(id, &index)) return index;
    const uint32_t free = FirstFreeFrom(AlarmIdHash(id));
    Take(free);
    index = static_cast<int>(free);
    byId_.emplace(id, index);
    return index;
}

uint32_t AlarmIndexTable::FirstFreeFrom(uint32_t candidate) const {
    // Twice at most: the run that ends at 0xffffffff sends the walk on from 0.
    for (int pass = 0; pass < 2; ++pass) {
        auto run = runs_.upper_bound(candidate);
        if (run == runs_.begin()) return candidate;
        --run;
        if (candidate > run->second) return candidate;  // between two runs
        if (run->second != UINT32_MAX) return run->second + 1;  // runs never touch: free
        candidate = 0;
    }
    return candidate;  // not reached: the ids would have to hold every index
}

void AlarmIndexTable::Take(uint32_t index) {
    auto next = runs_.upper_bound(index);  // the first run that starts after the index
    const bool joinsNext = index != UINT32_MAX && next != runs_.end() && next->first == index + 1;
    auto prev = next == runs_.begin() ? runs_.end() : std::prev(next);
    const bool joinsPrev = index != 0 && prev != runs_.end() && prev->second == index - 1;
    if (joinsPrev && joinsNext) {
        prev->second = next->second;
        runs_.erase(next);
    } else if (joinsPrev) {
        prev->second = index;
    } else if (joinsNext) {
        const uint32_t last = next->second;
        runs_.emplace_hint(runs_.erase(next), index, last);
    } else {
        runs_.emplace_hint(next, index, index);
    }
}

bool FindAlarmIndex(AlarmIndexTable& sources, const std::string& id, int* index, bool add) {
    if (sources.Find(id, index)) return true;
    if (!add) return false;
    *index = sources.Add(id);
    return true;
}

}  // namespace halvex::events
