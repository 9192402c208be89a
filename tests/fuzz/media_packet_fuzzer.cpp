// The media packet parser over a stream of bytes, as the live reader and the export
// step read it: the first byte picks the mode (bit 0 set: export, where the end
// marker is a packet; else live; bit 1 set: read through a read-ahead window as the
// live reader does, bits 2-4 its size, bits 5-7 how many bytes each receive hands
// over), the rest is what the device sends after the reply header. Every packet's
// parts are read back in full, so a part that points outside the reader's buffer,
// the window or the input is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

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

// A read-ahead source over the input, handing over at most `piece` bytes per receive
// (more only when the parser needs more at once).
class PieceSource : public ReadAheadSource {
public:
    PieceSource(const uint8_t* data, size_t size, size_t window, size_t piece)
        : ReadAheadSource(window), data_(data), size_(size), piece_(piece) {}

protected:
    size_t Receive(uint8_t* destination, size_t atLeast, size_t atMost) override {
        size_t n = atLeast > piece_ ? atLeast : piece_;
        if (n > atMost) n = atMost;
        if (n > size_ - pos_) n = size_ - pos_;
        std::memcpy(destination, data_ + pos_, n);
        pos_ += n;
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t piece_;
    size_t pos_ = 0;
};

// One reader state for every input (its 3 MB buffer is allocated once and never
// filled: a read of a byte no part wrote shows under MemorySanitizer), put back to
// what a new reader starts with before each input.
ReaderState& FreshState() {
    static ReaderState* state = new ReaderState;
    state->Reset();
    return *state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool exportMode = (data[0] & 1) != 0;
    MemorySource memory(data + 1, size - 1);
    std::unique_ptr<PieceSource> readAhead;
    if ((data[0] & 2) != 0) {
        const size_t window = size_t{64} << ((data[0] >> 2) & 7);  // 64 bytes to 8 KB
        static const size_t pieces[8] = {1, 3, 40, 100, 1000, 4096, 65536, 1u << 22};
        readAhead = std::make_unique<PieceSource>(data + 1, size - 1, window, pieces[(data[0] >> 5) & 7]);
        if (!readAhead->ok()) return 0;
    }
    ByteSource& source = readAhead ? static_cast<ByteSource&>(*readAhead) : memory;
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
            const bool inBuffer =
                packet.payload >= state.buffer() && packet.payload + packet.payloadLength <= state.buffer() + kBufferSize;
            Check(inBuffer || (readAhead && readAhead->InWindow(packet.payload, packet.payloadLength)));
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
