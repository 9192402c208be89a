// Alarm source ids built for their hash, and the plain rendering of the index rule
// that the driver's index table must agree with.
//
// The id hash mixes one byte at a time and ends without a final mixing step, and each
// byte's step can be undone: so ids can be built for a chosen hash (meet in the middle
// over two bytes forward and two bytes back), and many printable ids of one hash can be
// chained from pairs of blocks that collide from the same state (each level of pairs
// doubles the number of ids).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "driver/alarm_index.h"

namespace alarm_ids {

inline uint32_t Rotl(uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }
inline uint32_t Rotr(uint32_t v, unsigned n) { return (v >> n) | (v << (32 - n)); }

inline uint32_t ByteMix(unsigned char b) {
    uint32_t k = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(b)));
    return Rotl(k * 0xcc9e2d51u, 15) * 0x1b873593u;
}

// One byte of the id hash, and its inverse.
inline uint32_t Step(uint32_t h, unsigned char b) { return Rotl(h ^ ByteMix(b), 13) * 5u + 0xe6546b64u; }
inline uint32_t Unstep(uint32_t h, unsigned char b) {
    constexpr uint32_t kInverseOf5 = 0xcccccccdu;  // 5 * kInverseOf5 == 1 (mod 2^32)
    return Rotr((h - 0xe6546b64u) * kInverseOf5, 13) ^ ByteMix(b);
}

// A fixed-size open-addressing map from a 32-bit state to a 32-bit value (0 not allowed).
class StateMap {
public:
    explicit StateMap(unsigned bits) : mask_((size_t{1} << bits) - 1), slots_(mask_ + 1, 0) {}
    // The value stored for the state, or 0; stores `value` when there was none.
    uint32_t FindOrPut(uint32_t state, uint32_t value) {
        for (size_t i = Slot(state);; i = (i + 1) & mask_) {
            if (slots_[i] == 0) {
                slots_[i] = uint64_t{state} << 32 | value;
                return 0;
            }
            if (static_cast<uint32_t>(slots_[i] >> 32) == state) return static_cast<uint32_t>(slots_[i]);
        }
    }
    uint32_t Find(uint32_t state) const {
        for (size_t i = Slot(state);; i = (i + 1) & mask_) {
            if (slots_[i] == 0) return 0;
            if (static_cast<uint32_t>(slots_[i] >> 32) == state) return static_cast<uint32_t>(slots_[i]);
        }
    }

private:
    size_t Slot(uint32_t state) const { return (state * 0x9e3779b1u) & mask_; }
    size_t mask_;
    std::vector<uint64_t> slots_;
};

// Ids of chosen hashes: a prefix and five bytes of any value; never the same id twice.
class IdsOfHash {
public:
    std::string Make(uint32_t target) {
        const std::string prefix = "hash:";
        const std::string id = prefix + Tail(halvex::events::AlarmIdHash(prefix), target, [&](const std::string& tail) {
                                   return made_.count(prefix + tail) == 0;
                               });
        if (halvex::events::AlarmIdHash(id) != target) throw std::logic_error("hash inversion");
        made_.insert(id);
        return id;
    }
    // Five bytes that take the hash on from state `from` to `target`, the first that
    // `accept` takes.
    std::string Tail(uint32_t from, uint32_t target,
                     const std::function<bool(const std::string&)>& accept = [](const std::string&) { return true; }) {
        for (unsigned lead = 0; lead < 256; ++lead) {
            const StateMap& forward = Forward(Step(from, static_cast<unsigned char>(lead)));
            for (unsigned b4 = 0; b4 < 256; ++b4) {
                const uint32_t s4 = Unstep(target, static_cast<unsigned char>(b4));
                for (unsigned b3 = 0; b3 < 256; ++b3) {
                    const uint32_t found = forward.Find(Unstep(s4, static_cast<unsigned char>(b3)));
                    if (found == 0) continue;
                    const std::string tail{static_cast<char>(lead), static_cast<char>((found - 1) >> 8),
                                           static_cast<char>((found - 1) & 0xff), static_cast<char>(b3),
                                           static_cast<char>(b4)};
                    if (accept(tail)) return tail;
                }
            }
        }
        throw std::logic_error("no tail reaches the hash");
    }

private:
    // The states two bytes after `from`, each -> those two bytes plus 1.
    const StateMap& Forward(uint32_t from) {
        auto it = forward_.find(from);
        if (it != forward_.end()) return it->second;
        StateMap& t = forward_.emplace(from, StateMap(18)).first->second;
        for (unsigned b1 = 0; b1 < 256; ++b1) {
            const uint32_t s1 = Step(from, static_cast<unsigned char>(b1));
            for (unsigned b2 = 0; b2 < 256; ++b2) t.FindOrPut(Step(s1, static_cast<unsigned char>(b2)), (b1 << 8 | b2) + 1);
        }
        return t;
    }
    std::map<uint32_t, StateMap> forward_;
    std::set<std::string> made_;
};

// `count` printable ids (letters and digits after the prefix) that all hash alike.
inline std::vector<std::string> IdsOfOneHash(size_t count, const std::string& prefix) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<std::pair<std::string, std::string>> levels;
    uint32_t state = halvex::events::AlarmIdHash(prefix);
    std::mt19937 rng(12345);
    while ((size_t{1} << levels.size()) < count) {
        // Birthday search: about 2^16 blocks until two reach one state.
        StateMap seen(19);
        for (;;) {
            uint32_t block = 0;  // four letters, one per byte
            uint32_t s = state;
            for (int i = 0; i < 4; ++i) {
                const unsigned char c = static_cast<unsigned char>(kAlphabet[rng() % 62]);
                block = block << 8 | c;
                s = Step(s, c);
            }
            const uint32_t other = seen.FindOrPut(s, block);
            if (other == 0 || other == block) continue;
            auto text = [](uint32_t b) { return std::string{char(b >> 24), char(b >> 16 & 0xff), char(b >> 8 & 0xff), char(b & 0xff)}; };
            levels.emplace_back(text(other), text(block));
            state = s;
            break;
        }
    }
    std::vector<std::string> ids;
    ids.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string id = prefix;
        for (size_t l = 0; l < levels.size(); ++l) id += (i >> l & 1) ? levels[l].second : levels[l].first;
        ids.push_back(std::move(id));
    }
    return ids;
}

// The index rule as it reads: the stored index, else the hash, raised by one (wrapping)
// while any stored id holds it, scanning the map from its start after each step.
struct ReferenceIndex {
    std::map<std::string, int> sources;
    int Index(const std::string& id) {
        auto it = sources.find(id);
        if (it != sources.end()) return it->second;
        uint32_t candidate = halvex::events::AlarmIdHash(id);
        for (bool taken = true; taken;) {
            taken = false;
            for (const auto& entry : sources) {
                if (static_cast<uint32_t>(entry.second) == candidate) {
                    ++candidate;
                    taken = true;
                    break;
                }
            }
        }
        sources.emplace(id, static_cast<int>(candidate));
        return static_cast<int>(candidate);
    }
};

// The ids (all of one hash, as IdsOfOneHash makes them) moved to hash `target`: one
// tail appended to each keeps them alike.
inline std::vector<std::string> MovedTo(std::vector<std::string> ids, uint32_t target, IdsOfHash& make) {
    const std::string tail = make.Tail(halvex::events::AlarmIdHash(ids.at(0)), target);
    for (std::string& id : ids) id += tail;
    return ids;
}

}  // namespace alarm_ids
