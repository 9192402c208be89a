#include "driver/media_format.h"

#include <cstring>
#include <new>

namespace halvex::media {

MediaPacketHeader ParsePacketHeader(const uint8_t* p) {
    MediaPacketHeader h;
    h.magic = Be32(p);
    h.type = Be32(p + 4);
    h.sequence = Be32(p + 8);
    h.blockLength = Be32(p + 12);
    h.payloadLength = Be32(p + 16);
    h.timestampUs = (uint64_t{Be32(p + 20)} << 32) | Be32(p + 24);
    h.flags = Be32(p + 36);
    return h;
}

CodecHeader ParseCodecHeader(const uint8_t* p) {
    CodecHeader c;
    c.width = Be32(p + 4);
    c.height = Be32(p + 8);
    std::memcpy(c.name, p + 12, 15);
    c.name[15] = '\0';
    return c;
}

AudioHeader ParseAudioHeader(const uint8_t* p) {
    AudioHeader a;
    a.channels = static_cast<int8_t>(p[4]);
    a.rateCode = static_cast<int8_t>(p[5]);
    a.value = Be32(p + 8);
    std::memcpy(a.name, p + 12, 7);
    a.name[7] = '\0';
    return a;
}

size_t ParseAudioConfig(const uint8_t* block, size_t length, uint8_t* config) {
    if (length < 24) return 0;
    if (Le32(block) != 0x80000001u || Le32(block + 4) != 0xDADADADAu || Le32(block + 8) != 0x1000000Au) return 0;
    if (block[16] != 1) return 0;
    const size_t n = Le16(block + 18);
    if (n < 1 || n > kMaxAudioConfig || 20 + n > length) return 0;
    std::memcpy(config, block + 20, n);
    return n;
}

int VideoCodecId(const char* name) {
    struct Entry {
        const char* name;
        int id;
    };
    static const Entry table[] = {{"jpeg", 8}, {"h264", 6}, {"mpeg4", 4}, {"q7mpeg4", 11}, {"h263", 10}, {"mxpeg", 12}};
    for (const Entry& e : table) {
        if (std::strcmp(name, e.name) == 0) return e.id;
    }
    return 0;
}

int AudioCodecBit(const char* name) {
    struct Entry {
        const char* name;
        int bit;
    };
    static const Entry table[] = {{"g711", 16}, {"g711a", 32}, {"g726", 64}, {"g726rbo", 128},
                                  {"adpcm", 2}, {"pcm", 1},    {"aac", 8}};
    for (const Entry& e : table) {
        if (std::strcmp(name, e.name) == 0) return e.bit;
    }
    return HALVEX_AUDIO_UNKNOWN;
}

int MetadataKind(uint32_t wireKind) {
    switch (wireKind) {
        case 0: return 2;
        case 1: return 1;
        case 2: return 0;
        case 3: return 3;
        case 4: return 4;
        default: return -1;
    }
}

bool MemorySource::Read(uint8_t* destination, size_t n) {
    if (n > size_ - pos_) return false;
    std::memcpy(destination, data_ + pos_, n);
    pos_ += n;
    return true;
}

ReadAheadSource::ReadAheadSource(size_t window) : window_(new (std::nothrow) uint8_t[window]), size_(window) {}

bool ReadAheadSource::InWindow(const uint8_t* p, size_t n) const {
    const uint8_t* begin = window_.get();
    return begin != nullptr && p >= begin && p <= begin + size_ && n <= static_cast<size_t>(begin + size_ - p);
}

bool ReadAheadSource::Fill(size_t n) {
    if (have_ - pos_ >= n) return true;
    if (!window_) return false;
    if (pos_ == have_) {
        pos_ = have_ = 0;
    } else if (size_ - pos_ < n) {
        std::memmove(window_.get(), window_.get() + pos_, have_ - pos_);
        have_ -= pos_;
        pos_ = 0;
    }
    const size_t missing = pos_ + n - have_;
    const size_t got = Receive(window_.get() + have_, missing, size_ - have_);
    if (got < missing || got > size_ - have_) return false;
    have_ += got;
    return true;
}

bool ReadAheadSource::Read(uint8_t* destination, size_t n) {
    if (n <= size_) {
        if (!Fill(n)) return false;
        if (n != 0) std::memcpy(destination, window_.get() + pos_, n);
        pos_ += n;
        return true;
    }
    // Larger than the window: what is buffered, then the rest straight from the source.
    const size_t buffered = have_ - pos_;
    if (buffered != 0) std::memcpy(destination, window_.get() + pos_, buffered);
    pos_ = have_ = 0;
    return Receive(destination + buffered, n - buffered, n - buffered) == n - buffered;
}

const uint8_t* ReadAheadSource::View(size_t n, uint8_t* spill) {
    if (n == 0) return spill;
    if (n > size_) return Read(spill, n) ? spill : nullptr;
    if (!Fill(n)) return nullptr;
    const uint8_t* p = window_.get() + pos_;
    pos_ += n;
    return p;
}

ReaderState::ReaderState() : buffer_(new (std::nothrow) uint8_t[kBufferSize]) { Reset(); }

void ReaderState::Reset() {
    NextExportStep();
    std::memset(parameterArea, 0, sizeof parameterArea);
    parameterBlocksPending = false;
    exportShift = ExportClockShift();
    exportFormat = VideoFormat();
}

void ReaderState::NextExportStep() {
    frame = FrameInfo{};
    frame.frameType = -1;
    regions.clear();
    regions.reserve(40);
    regionList = RegionList{};
}

void WalkExtensionBlock(const uint8_t* block, size_t length, FrameInfo* frame, std::vector<Region>* regions) {
    if (length <= 4 || Le32(block) != 0x80000001u) return;
    uint64_t remaining = length - 4;
    size_t pos = 4;
    // Every item is read only within the block.
    while (remaining > 0 && pos + 12 <= length && Le32(block + pos) == 0xDADADADAu) {
        const uint32_t type = Le32(block + pos + 4);
        const uint32_t itemLength = Le32(block + pos + 8);
        const size_t available = length - (pos + 12);
        const size_t dataLength = itemLength < available ? itemLength : available;
        const uint8_t* data = block + pos + 12;
        if (type == 10) {
            if (dataLength >= 4) {
                frame->displayWidth = frame->altWidth = Le16(data);
                frame->displayHeight = frame->altHeight = Le16(data + 2);
            }
        } else if (type == 15 || type == 240 || type == 3840) {
            const uint16_t kind = type == 15 ? 1 : (type == 240 ? 2 : 0);
            for (size_t i = 0; i + 8 <= dataLength && regions->size() < kMaxRegions; i += 8) {
                regions->push_back(Region{kind, Le16(data + i), Le16(data + i + 2), Le16(data + i + 4),
                                          Le16(data + i + 6)});
            }
        }
        const uint64_t step = 12 + uint64_t{itemLength};
        remaining = remaining > step ? remaining - step : 0;
        const uint64_t next = pos + 12 + (uint64_t{itemLength} & ~uint64_t{3});
        if (next >= length) break;
        pos = static_cast<size_t>(next);
    }
}

void ApplyCodecHeader(const Packet& packet, VideoFormat& format, FrameInfo& frame) {
    if (packet.hasCodecHeader) {
        if (const int id = VideoCodecId(packet.codec.name)) format.codec = id;
        if (packet.codec.width != 0xFFFFFFFFu && packet.codec.height != 0xFFFFFFFFu) {
            format.width = static_cast<uint16_t>(packet.codec.width);
            format.height = static_cast<uint16_t>(packet.codec.height);
        }
    }
    frame.codec = format.codec;
    frame.height = format.height;
    frame.width = format.width;
}

namespace {

// Every part is taken where the source holds it (ByteSource::View); the reader's
// buffer receives the parts the source cannot hand out in place.
ParseStatus ReadVideo(ByteSource& source, ReaderState& state, Packet* packet) {
    uint8_t* buffer = state.buffer();
    const MediaPacketHeader& h = packet->header;
    packet->keyFrame = (h.flags & 1u) != 0;
    state.regions.clear();
    if (packet->keyFrame) {
        uint8_t spill[kCodecHeaderSize];
        const uint8_t* codec = source.View(sizeof spill, spill);
        if (codec == nullptr) return ParseStatus::ReadFailed;
        packet->codec = ParseCodecHeader(codec);
        packet->hasCodecHeader = true;
    }
    if (h.blockLength > kBufferSize) return ParseStatus::Oversize;
    const uint8_t* block = source.View(h.blockLength, buffer);
    if (block == nullptr) return ParseStatus::ReadFailed;
    WalkExtensionBlock(block, h.blockLength, &state.frame, &state.regions);
    if (h.payloadLength > kBufferSize) return ParseStatus::Oversize;
    const uint8_t* payload = source.View(h.payloadLength, buffer);
    if (payload == nullptr) return ParseStatus::ReadFailed;
    if (h.payloadLength < kMinVideoPayload) return ParseStatus::ShortPayload;
    state.frame.frameType = packet->keyFrame ? 1 : 0;
    if (!state.regions.empty()) {
        state.regionList.count = static_cast<uint16_t>(state.regions.size());
        state.regionList.regions = state.regions.data();
        state.frame.regions = &state.regionList;
    } else {
        state.frame.regions = nullptr;
    }
    packet->payload = payload;
    packet->payloadLength = h.payloadLength;
    return ParseStatus::Ok;
}

ParseStatus ReadAudio(ByteSource& source, ReaderState& state, Packet* packet) {
    uint8_t* buffer = state.buffer();
    const MediaPacketHeader& h = packet->header;
    uint8_t spill[kAudioHeaderSize];
    const uint8_t* header = source.View(sizeof spill, spill);
    if (header == nullptr) return ParseStatus::ReadFailed;
    packet->audio = ParseAudioHeader(header);
    if (h.blockLength > kBufferSize) return ParseStatus::Oversize;
    const uint8_t* block = source.View(h.blockLength, buffer);
    if (block == nullptr) return ParseStatus::ReadFailed;
    const int codec = AudioCodecBit(packet->audio.name);
    packet->audioConfigLength =
        (codec == HALVEX_AUDIO_AAC || codec == HALVEX_AUDIO_ADPCM) ? ParseAudioConfig(block, h.blockLength, packet->audioConfig) : 0;
    if (h.payloadLength > kBufferSize) return ParseStatus::Oversize;
    const uint8_t* payload = source.View(h.payloadLength, buffer);
    if (payload == nullptr) return ParseStatus::ReadFailed;
    packet->payload = payload;
    packet->payloadLength = h.payloadLength;
    return ParseStatus::Ok;
}

ParseStatus ReadParameterBlocks(ByteSource& source, ReaderState& state) {
    uint8_t spill[kSubHeaderSize];
    const uint8_t* sub = source.View(sizeof spill, spill);
    if (sub == nullptr) return ParseStatus::ReadFailed;
    const uint64_t skipped = uint64_t{Be32(sub)} + Be32(sub + 4);
    const uint32_t lengths[3] = {Be32(sub + 8), Be32(sub + 12), Be32(sub + 16)};
    if (skipped > kBufferSize) return ParseStatus::Oversize;
    if (source.View(static_cast<size_t>(skipped), state.buffer()) == nullptr) return ParseStatus::ReadFailed;
    for (uint32_t n : lengths) {
        if (n > kParameterBlockSize) return ParseStatus::Oversize;
    }
    // Block 1 and 2 go to the second and third slot, block 3 to the first.
    static const size_t slot[3] = {kParameterBlockSize, 2 * kParameterBlockSize, 0};
    for (int i = 0; i < 3; ++i) {
        if (!source.Read(state.parameterArea + slot[i], lengths[i])) return ParseStatus::ReadFailed;
    }
    state.parameterBlocksPending = true;
    return ParseStatus::Ok;
}

ParseStatus ReadMetadata(ByteSource& source, ReaderState& state, Packet* packet) {
    uint8_t spill[kSubHeaderSize];
    const uint8_t* sub = source.View(sizeof spill, spill);
    if (sub == nullptr) return ParseStatus::ReadFailed;
    packet->metadataTagged = std::memcmp(sub + 4, "ov3", 3) == 0;
    const MediaPacketHeader& h = packet->header;
    if (h.payloadLength > kBufferSize) return ParseStatus::Oversize;
    const uint8_t* payload = source.View(h.payloadLength, state.buffer());
    if (payload == nullptr) return ParseStatus::ReadFailed;
    packet->payload = payload;
    packet->payloadLength = h.payloadLength;
    return ParseStatus::Ok;
}

}  // namespace

ParseStatus ReadPacket(ByteSource& source, ReaderState& state, Packet* packet, bool acceptEnd) {
    *packet = Packet();
    uint8_t spill[kHeaderSize];
    const uint8_t* header = source.View(sizeof spill, spill);
    if (header == nullptr) return ParseStatus::ReadFailed;
    packet->header = ParsePacketHeader(header);
    if (packet->header.magic != kPacketMagic) return ParseStatus::BadMagic;
    switch (packet->header.type) {
        case kVideo: return ReadVideo(source, state, packet);
        case kAudio: return ReadAudio(source, state, packet);
        case kParameterBlocks: return ReadParameterBlocks(source, state);
        case kMetadata: return ReadMetadata(source, state, packet);
        case kEndOfExport: return acceptEnd ? ParseStatus::Ok : ParseStatus::BadType;
        default: return ParseStatus::BadType;
    }
}

uint64_t TimestampRebaser::Rebase(uint64_t deviceTime, uint64_t now) {
    if (started_) {
        const int64_t drift = static_cast<int64_t>(now - deviceTime - offset_);
        // More than 3 seconds apart (exactly 3 s keeps the offset).
        if (drift <= 30000000 && drift >= -30000000) {
            last_ = deviceTime + offset_;
            return last_;
        }
    }
    started_ = true;
    offset_ = now - deviceTime;
    last_ = now;
    return now;
}

void ExportClockShift::Seed(uint64_t difference) {
    difference_ = difference;
    known_ = true;
}

uint64_t ExportClockShift::Shift(uint64_t deviceTime, uint64_t deviceClock, uint64_t now) {
    if (deviceClock != 0) {
        difference_ = deviceClock - now;
        known_ = true;
    }
    return known_ ? deviceTime - difference_ : deviceTime;
}

}  // namespace halvex::media
