// The device's framed media format: packet header, video codec header and
// extension block, audio header and configuration block, parameter blocks and
// metadata sub-header. Pure parsing over bytes; the caller supplies a byte
// source, so the same code reads a socket, an export connection or a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "halvex_plugin.h"

namespace halvex::media {

inline constexpr uint32_t kPacketMagic = 0x12345679u;
inline constexpr size_t kHeaderSize = 40;
inline constexpr size_t kCodecHeaderSize = 28;
inline constexpr size_t kAudioHeaderSize = 28;
inline constexpr size_t kSubHeaderSize = 20;
inline constexpr size_t kBufferSize = 3u * 1024u * 1024u;  // one packet part at most
inline constexpr size_t kParameterBlockSize = 256;
inline constexpr size_t kMinVideoPayload = 6;
inline constexpr size_t kMaxAudioConfig = 29;
inline constexpr size_t kMaxRegions = 0xffff;  // RegionList counts in 16 bits

enum PacketType : uint32_t {
    kVideo = 1,
    kAudio = 2,
    kEndOfExport = 3,
    kParameterBlocks = 5,
    kMetadata = 7,
};

// Big-endian readers and the little-endian ones of the blocks inside a packet.
inline uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct MediaPacketHeader {
    uint32_t magic = 0;
    uint32_t type = 0;
    uint32_t sequence = 0;
    uint32_t blockLength = 0;    // video: extension block; audio: configuration block
    uint32_t payloadLength = 0;
    uint64_t timestampUs = 0;    // device clock, microseconds
    uint32_t flags = 0;          // video: bit 0 key frame; metadata: kind
};
MediaPacketHeader ParsePacketHeader(const uint8_t* p);  // kHeaderSize bytes

struct CodecHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    char name[16] = {};  // always terminated
};
CodecHeader ParseCodecHeader(const uint8_t* p);  // kCodecHeaderSize bytes

struct AudioHeader {
    int8_t channels = 0;
    int8_t rateCode = 0;
    uint32_t value = 0;
    char name[8] = {};  // always terminated
};
AudioHeader ParseAudioHeader(const uint8_t* p);  // kAudioHeaderSize bytes

// The codec configuration of an AAC or ADPCM configuration block; 0 bytes when the
// block is not the expected form (or its length claims more than the block holds).
size_t ParseAudioConfig(const uint8_t* block, size_t length, uint8_t* config /* kMaxAudioConfig */);

// Codec names to the host's ids. Video: 0 for a name the table does not hold.
int VideoCodecId(const char* name);
// Audio: 0xFFFF for a name the table does not hold.
int AudioCodecBit(const char* name);
// Metadata kind on the wire to the host's kind; -1 drops the packet.
int MetadataKind(uint32_t wireKind);

// Where packet bytes come from. Read fills exactly n bytes or fails.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool Read(uint8_t* destination, size_t n) = 0;
    // Reads n bytes and returns where they are: in the source's own memory when it
    // holds them whole (valid until the next read), else copied into `spill` (room for
    // n bytes). Null when the read fails.
    virtual const uint8_t* View(size_t n, uint8_t* spill) { return Read(spill, n) ? spill : nullptr; }
};

// A source over bytes in memory (tests, benchmarks).
class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Read(uint8_t* destination, size_t n) override;
    size_t remaining() const { return size_ - pos_; }
    void Rewind() { pos_ = 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A source that reads ahead: `Receive` hands over as many bytes as it has (up to the
// room left), kept in a window, so a packet's short parts cost no receive of their own
// and every part that fits in the window is handed out in place, without a copy. The
// window goes back to its start whenever it has been read empty, and the unread rest
// moves to the start only when a part does not fit behind it, so a stream of small
// frames touches little more of the window than its largest burst. Parts larger than
// the window are received straight into the caller's buffer.
class ReadAheadSource : public ByteSource {
public:
    static constexpr size_t kDefaultWindow = 256 * 1024;
    explicit ReadAheadSource(size_t window = kDefaultWindow);
    // False when the window could not be allocated.
    bool ok() const { return window_ != nullptr; }
    bool Read(uint8_t* destination, size_t n) override;
    const uint8_t* View(size_t n, uint8_t* spill) override;
    // Whether n bytes at p lie inside the window (tests).
    bool InWindow(const uint8_t* p, size_t n) const;

protected:
    // Receives at least `atLeast` and at most `atMost` bytes into `destination` and
    // returns the count; fewer than `atLeast` only when the source failed or was stopped.
    virtual size_t Receive(uint8_t* destination, size_t atLeast, size_t atMost) = 0;

private:
    // Makes n bytes (at most the window) readable at pos_.
    bool Fill(size_t n);
    std::unique_ptr<uint8_t[]> window_;
    size_t size_;
    size_t have_ = 0;  // bytes received into the window
    size_t pos_ = 0;   // bytes of them read
};

// An export's frame times: the device time shifted onto the host clock by the difference
// between the device clock and the host clock, read for every frame. A read that failed
// (a device clock of 0) keeps the difference of the last good read of the same export, or
// the seed (the difference the export was opened with); without either the time stays as
// the device sent it.
class ExportClockShift {
public:
    // `deviceTime`, `deviceClock` and `now` in 100-ns units; returns the delivery time.
    uint64_t Shift(uint64_t deviceTime, uint64_t deviceClock, uint64_t now);
    // The difference (device clock - host clock, modulo 2^64) known before the first frame.
    void Seed(uint64_t difference);

private:
    bool known_ = false;
    uint64_t difference_ = 0;  // device clock - host clock, modulo 2^64
};

// The codec and picture size a stream's frames carry, as its key frames' codec headers set
// them.
struct VideoFormat {
    int codec = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

// What a reader keeps between packets of one run.
class ReaderState {
public:
    // The 3 MB buffer is left unfilled: only the bytes a packet part writes are touched,
    // and nothing reads a byte no part has written.
    ReaderState();
    // Back to what a new reader starts with; the buffer stays (a new export).
    void Reset();
    // A further step of the same export: a fresh frame record and region list, while
    // parameter blocks not yet attached to a frame and the clock shift carry over.
    void NextExportStep();
    // False when the 3 MB buffer could not be allocated.
    bool ok() const { return buffer_ != nullptr; }
    uint8_t* buffer() { return buffer_.get(); }

    FrameInfo frame{};                 // display size persists from frame to frame
    std::vector<Region> regions;       // regions of the current frame
    RegionList regionList{};
    uint8_t parameterArea[3 * kParameterBlockSize] = {};
    bool parameterBlocksPending = false;
    ExportClockShift exportShift;  // export steps only
    VideoFormat exportFormat;      // export steps only: the export's own, never the live stream's

private:
    std::unique_ptr<uint8_t[]> buffer_;
};

enum class ParseStatus {
    Ok,
    ReadFailed,    // a read failed or came short
    BadMagic,
    BadType,       // 3 (live), 4, 6 or any other type
    Oversize,      // a length beyond the buffer or a parameter block above 256 bytes
    ShortPayload,  // a video payload below 6 bytes
};

// One packet, its parts pointing into the reader's buffer (valid until the next read).
struct Packet {
    MediaPacketHeader header;
    // Video
    bool keyFrame = false;
    bool hasCodecHeader = false;
    CodecHeader codec;
    // Audio
    AudioHeader audio;
    uint8_t audioConfig[kMaxAudioConfig] = {};
    size_t audioConfigLength = 0;
    // Metadata
    bool metadataTagged = false;
    // Payload (video, audio, metadata)
    const uint8_t* payload = nullptr;
    size_t payloadLength = 0;
};

// Reads one packet. Video updates state.frame's display size and the region list
// (state.frame.regions points at it when the frame has regions, else null) and
// leaves the codec/size fields to the caller; parameter blocks land in
// state.parameterArea (block 3, 1, 2 in its three slots) and set
// parameterBlocksPending. `acceptEnd` lets the end-of-export marker through.
ParseStatus ReadPacket(ByteSource& source, ReaderState& state, Packet* packet, bool acceptEnd);

// A video packet's codec header, when it has one, updates `format` (a codec name the table
// does not hold keeps the codec; a width or height word of 0xFFFFFFFF keeps the size); the
// frame record then carries the format's codec and size.
void ApplyCodecHeader(const Packet& packet, VideoFormat& format, FrameInfo& frame);

// Walks a video extension block: display size and regions. Exposed for tests.
void WalkExtensionBlock(const uint8_t* block, size_t length, FrameInfo* frame, std::vector<Region>* regions);

// Live timestamps: the device time re-based on the host clock, re-based again when
// they drift apart by more than 3 seconds.
class TimestampRebaser {
public:
    // `deviceTime` and `now` in 100-ns units; returns the delivery time.
    uint64_t Rebase(uint64_t deviceTime, uint64_t now);
    uint64_t last() const { return last_; }

private:
    bool started_ = false;
    uint64_t last_ = 0;
    uint64_t offset_ = 0;  // now - device time, modulo 2^64
};

}  // namespace halvex::media
