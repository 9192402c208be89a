// Builds media packets the way a device frames them (test side).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace packets {

using Bytes = std::vector<uint8_t>;

inline void Be32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void Le32(Bytes& b, uint32_t v) {
    for (int s = 0; s <= 24; s += 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void Le16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline Bytes Filled(size_t n, uint8_t v) { return Bytes(n, v); }

inline Bytes Header(uint32_t type, uint32_t blockLength, uint32_t payloadLength, uint64_t tsUs, uint32_t flags,
                    uint32_t magic = 0x12345679u, uint32_t seq = 1) {
    Bytes b;
    Be32(b, magic);
    Be32(b, type);
    Be32(b, seq);
    Be32(b, blockLength);
    Be32(b, payloadLength);
    Be32(b, static_cast<uint32_t>(tsUs >> 32));
    Be32(b, static_cast<uint32_t>(tsUs));
    Be32(b, 0);
    Be32(b, 0);
    Be32(b, flags);
    return b;
}

inline Bytes CodecHeader(uint32_t width, uint32_t height, const std::string& name) {
    Bytes b;
    Be32(b, 0);
    Be32(b, width);
    Be32(b, height);
    for (size_t i = 0; i < 16; ++i) b.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    return b;
}

struct Item {
    uint32_t type;
    Bytes data;
};

inline Bytes ExtensionBlock(const std::vector<Item>& items, uint32_t marker = 0x80000001u) {
    Bytes b;
    Le32(b, marker);
    for (const Item& it : items) {
        Le32(b, 0xDADADADAu);
        Le32(b, it.type);
        Le32(b, static_cast<uint32_t>(it.data.size()));
        Append(b, it.data);
    }
    return b;
}

inline Item DisplaySize(uint16_t w, uint16_t h) {
    Bytes d;
    Le16(d, w);
    Le16(d, h);
    return {10, d};
}

inline Item Regions(uint32_t type, const std::vector<std::vector<uint16_t>>& regions, size_t extra = 0) {
    Bytes d;
    for (const auto& r : regions)
        for (uint16_t v : r) Le16(d, v);
    d.resize(d.size() + extra, 0);
    return {type, d};
}

inline Bytes Video(const Bytes& payload, bool key, uint64_t tsUs = 1000, const Bytes& ext = {},
                   uint32_t width = 640, uint32_t height = 360, const std::string& codec = "h264") {
    Bytes b = Header(1, static_cast<uint32_t>(ext.size()), static_cast<uint32_t>(payload.size()), tsUs, key ? 1 : 0);
    if (key) Append(b, CodecHeader(width, height, codec));
    Append(b, ext);
    Append(b, payload);
    return b;
}

inline Bytes AudioHeader(int8_t channels, int8_t rateCode, uint32_t value, const std::string& codec) {
    Bytes b;
    Be32(b, 0);
    b.push_back(static_cast<uint8_t>(channels));
    b.push_back(static_cast<uint8_t>(rateCode));
    b.push_back(0);
    b.push_back(0);
    Be32(b, value);
    for (size_t i = 0; i < 8; ++i) b.push_back(i < codec.size() ? static_cast<uint8_t>(codec[i]) : 0);
    for (int i = 0; i < 8; ++i) b.push_back(0);
    return b;
}

inline Bytes AudioConfig(const Bytes& config, size_t padTo = 24) {
    Bytes b;
    Le32(b, 0x80000001u);
    Le32(b, 0xDADADADAu);
    Le32(b, 0x1000000Au);
    Le32(b, 0);
    b.push_back(1);
    b.push_back(0);
    Le16(b, static_cast<uint16_t>(config.size()));
    Append(b, config);
    if (b.size() < padTo) b.resize(padTo, 0);
    return b;
}

inline Bytes Audio(const Bytes& payload, const std::string& codec, const Bytes& config = {}, int8_t channels = 1,
                   int8_t rate = 1, uint32_t value = 16000) {
    Bytes b = Header(2, static_cast<uint32_t>(config.size()), static_cast<uint32_t>(payload.size()), 2000, 0);
    Append(b, AudioHeader(channels, rate, value, codec));
    Append(b, config);
    Append(b, payload);
    return b;
}

inline Bytes Params(const Bytes& b1, const Bytes& b2, const Bytes& b3, const Bytes& s1 = {}, const Bytes& s2 = {}) {
    Bytes sub;
    for (const Bytes* f : {&s1, &s2, &b1, &b2, &b3}) Be32(sub, static_cast<uint32_t>(f->size()));
    Bytes b = Header(5, 0, 0, 0, 0);
    Append(b, sub);
    for (const Bytes* f : {&s1, &s2, &b1, &b2, &b3}) Append(b, *f);
    return b;
}

inline Bytes Metadata(const std::string& payload, uint32_t kind, const std::string& tag = "ov3") {
    Bytes b = Header(7, 0, static_cast<uint32_t>(payload.size()), 3000, kind);
    Bytes sub(20, 0);
    for (size_t i = 0; i < tag.size() && i < 3; ++i) sub[4 + i] = static_cast<uint8_t>(tag[i]);
    Append(b, sub);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

inline Bytes End() { return Header(3, 0, 0, 0, 0); }

}  // namespace packets
