#include "driver/talk_header.h"

#include <cstring>

#include "driver/media_format.h"

namespace halvex::talk {
namespace {

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

constexpr char kCodecName[] = "g711u";  // in a 16-byte field, zero-padded
constexpr uint32_t kAudioHeaderMarker = 2;
constexpr uint32_t kSampleRate = 8000;

}  // namespace

void BuildTalkHeader(uint32_t sequence, uint32_t audioLength, uint8_t out[kTalkHeaderSize]) {
    std::memset(out, 0, kTalkHeaderSize);
    // Media packet header: magic, type, sequence, block length 0, payload length; the
    // timestamp and flag words stay zero.
    PutBe32(out + 0, media::kPacketMagic);
    PutBe32(out + 4, media::kAudio);
    PutBe32(out + 8, sequence);
    PutBe32(out + 16, audioLength);
    // Audio header: bytes 44 and 45 (not 1) and 46-47 stay zero.
    PutBe32(out + 36, kAudioHeaderMarker);
    PutBe32(out + 48, kSampleRate);
    std::memcpy(out + 52, kCodecName, sizeof kCodecName - 1);
}

}  // namespace halvex::talk
