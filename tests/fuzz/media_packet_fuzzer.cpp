// The media packet parser over a stream of bytes, as the live reader and the export
// step read it: the first byte picks the mode (bit 0 set: export, where the end
// marker is a packet; else live), the rest is what the device sends after the reply
// header. Every packet's parts are read back in full, so a part that points outside
// the reader's buffer or the input is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/media_format.h"

using namespace halvex::media;

namespace {

constexpr int kMaxPackets = 4096;

void Check(bool ok) {
    if (!ok) std::abort();
}

// Reads every byte of a part; the sum keeps the reads.
uint32_t Touch(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += b[i];
    return sum;
}

volatile uint32_t g_sink;

// One reader state for every input (its 3 MB buffer is zeroed once), put back to what
// a new reader starts with before each input.
ReaderState& FreshState() {
    static ReaderState* state = new ReaderState;
    static const ReaderState pristine_fields;
    state->frame = pristine_fields.frame;
    state->regions.clear();
    state->regionList = pristine_fields.regionList;
    std::memset(state->parameterArea, 0, sizeof state->parameterArea);
    state->parameterBlocksPending = false;
    return *state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool exportMode = (data[0] & 1) != 0;
    MemorySource source(data + 1, size - 1);
    ReaderState& state = FreshState();
    if (!state.ok()) return 0;
    TimestampRebaser rebaser;
    uint64_t now = 133000000000000000ull;
    Packet packet;
    uint32_t sum = 0;
    for (int i = 0; i < kMaxPackets; ++i) {
        const ParseStatus status = ReadPacket(source, state, &packet, exportMode);
        if (status != ParseStatus::Ok) break;
        const MediaPacketHeader& h = packet.header;
        Check(h.magic == kPacketMagic);
        if (h.type == kEndOfExport) {
            Check(exportMode);
            break;
        }
        if (packet.payload != nullptr) {
            Check(packet.payloadLength <= kBufferSize);
            Check(packet.payload >= state.buffer() && packet.payload + packet.payloadLength <= state.buffer() + kBufferSize);
            sum += Touch(packet.payload, packet.payloadLength);
        }
        if (h.type == kVideo) {
            Check(packet.payloadLength >= kMinVideoPayload);
            if (packet.hasCodecHeader) {
                Check(packet.codec.name[sizeof packet.codec.name - 1] == '\0');
                sum += static_cast<uint32_t>(VideoCodecId(packet.codec.name));
            }
            if (state.frame.regions != nullptr) {
                Check(state.frame.regions == &state.regionList);
                Check(state.regionList.count == state.regions.size());
                sum += Touch(state.regionList.regions, state.regionList.count * sizeof(Region));
            }
            sum += static_cast<uint32_t>(rebaser.Rebase(h.timestampUs * 10, now));
            now += 400000;
        } else if (h.type == kAudio) {
            Check(packet.audio.name[sizeof packet.audio.name - 1] == '\0');
            Check(packet.audioConfigLength <= kMaxAudioConfig);
            sum += static_cast<uint32_t>(AudioCodecBit(packet.audio.name));
            sum += Touch(packet.audioConfig, packet.audioConfigLength);
        } else if (h.type == kMetadata) {
            sum += static_cast<uint32_t>(MetadataKind(h.flags));
        } else if (h.type == kParameterBlocks) {
            Check(state.parameterBlocksPending);
            sum += Touch(state.parameterArea, sizeof state.parameterArea);
        }
    }
    g_sink = sum;
    return 0;
}
