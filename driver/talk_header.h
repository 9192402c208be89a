// The 68-byte header in front of every talk-back packet: a media packet header of
// type audio followed by an audio header naming G.711 µ-law at 8000 Hz. Big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex::talk {

inline constexpr size_t kTalkHeaderSize = 68;

// Writes the header of the packet with this sequence number and this many audio
// bytes after it.
void BuildTalkHeader(uint32_t sequence, uint32_t audioLength, uint8_t out[kTalkHeaderSize]);

// The talk format record handed to the host when talk-back is turned on: codec bit,
// sample rate, channel count, reserved.
inline constexpr int32_t kTalkFormat[4] = {16, 8000, 1, 0};

}  // namespace halvex::talk
