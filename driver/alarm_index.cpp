#include "driver/alarm_index.h"

#include <cstring>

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

bool FindAlarmIndex(std::map<std::string, int>& sources, const std::string& id, int* index, bool add) {
    auto it = sources.find(id);
    if (it != sources.end()) {
        *index = it->second;
        return true;
    }
    if (!add) return false;
    uint32_t candidate = AlarmIdHash(id);
    for (bool taken = true; taken;) {
        taken = false;
        for (const auto& entry : sources) {
            if (static_cast<uint32_t>(entry.second) == candidate) {
                ++candidate;  // wraps
                taken = true;
                break;
            }
        }
    }
    const int value = static_cast<int>(candidate);
    sources.emplace(id, value);
    *index = value;
    return true;
}

}  // namespace halvex::events
