// The media packet parser over in-memory bytes: every packet type, key and
// non-key frames, codec header, extension items, truncated and oversize parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/media_format.h"
#include "driver/packet_builder.h"

using namespace halvex::media;
using namespace packets;

namespace {

struct Parsed {
    explicit Parsed(const Bytes& bytes) : data(bytes), source(data.data(), data.size()) {}
    ParseStatus Next(bool acceptEnd = false) { return ReadPacket(source, state, &packet, acceptEnd); }
    Bytes data;
    MemorySource source;
    ReaderState state;
    Packet packet;
};

// A read-ahead source over bytes in memory that hands over at most `piece` bytes per
// receive (more only when the caller needs more at once), as a socket hands over
// what has arrived.
class PieceSource : public ReadAheadSource {
public:
    PieceSource(const Bytes& data, size_t window, size_t piece) : ReadAheadSource(window), data_(data), piece_(piece) {}

protected:
    size_t Receive(uint8_t* destination, size_t atLeast, size_t atMost) override {
        const size_t n = std::min({std::max(atLeast, piece_), atMost, data_.size() - pos_});
        std::copy(data_.begin() + static_cast<long>(pos_), data_.begin() + static_cast<long>(pos_ + n), destination);
        pos_ += n;
        return n;
    }

private:
    const Bytes& data_;
    size_t piece_;
    size_t pos_ = 0;
};

// What a reader hands on for one packet, as bytes, so two readers can be compared.
std::string Delivered(ParseStatus status, const Packet& p, const ReaderState& s) {
    std::string out = std::to_string(static_cast<int>(status)) + "/" + std::to_string(p.header.type) + ":";
    if (p.payload != nullptr) out.append(reinterpret_cast<const char*>(p.payload), p.payloadLength);
    out += "|" + std::string(p.codec.name) + std::to_string(p.codec.width) + "x" + std::to_string(p.codec.height);
    out.append(reinterpret_cast<const char*>(p.audioConfig), p.audioConfigLength);
    if (p.header.type == kVideo && status == ParseStatus::Ok) {
        FrameInfo f = s.frame;
        f.regions = nullptr;
        out.append(reinterpret_cast<const char*>(&f), sizeof f);
        if (s.frame.regions != nullptr) {
            out.append(reinterpret_cast<const char*>(s.frame.regions->regions), s.frame.regions->count * sizeof(Region));
        }
    }
    if (s.parameterBlocksPending) out.append(reinterpret_cast<const char*>(s.parameterArea), sizeof s.parameterArea);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) Append(out, p);
    return out;
}

}  // namespace

TEST(MediaPacket, KeyFrameCarriesCodecHeaderAndPayload) {
    Parsed r(Video(Filled(100, 0xAB), true, 123456789, {}, 1280, 720, "h264"));
    ASSERT_EQ(r.Next(), ParseStatus::Ok);
    EXPECT_EQ(r.packet.header.type, kVideo);
    EXPECT_TRUE(r.packet.keyFrame);
    ASSERT_TRUE(r.packet.hasCodecHeader);
    EXPECT_STREQ(r.packet.codec.name, "h264");
    EXPECT_EQ(r.packet.codec.width, 1280u);
    EXPECT_EQ(r.packet.codec.height, 720u);
    EXPECT_EQ(r.packet.header.timestampUs, 123456789u);
    ASSERT_EQ(r.packet.payloadLength, 100u);
    EXPECT_EQ(r.packet.payload[99], 0xAB);
    EXPECT_EQ(r.state.frame.frameType, 1);
    EXPECT_EQ(r.state.frame.regions, nullptr);
    EXPECT_EQ(r.source.remaining(), 0u);
}

TEST(MediaPacket, NonKeyFrameHasNoCodecHeader) {
    Parsed r(Video(Filled(6, 1), false));
    ASSERT_EQ(r.Next(), ParseStatus::Ok);
    EXPECT_FALSE(r.packet.hasCodecHeader);
    EXPECT_EQ(r.state.frame.frameType, 0);
    EXPECT_EQ(r.packet.payloadLength, 6u);
}

TEST(MediaPacket, CodecNameIsCutAtItsLastByte) {
    Bytes p = Video(Filled(8, 0), true, 1, {}, 1, 1, std::string(16, 'x'));
    Parsed r(p);
    ASSERT_EQ(r.Next(), ParseStatus::Ok);
    EXPECT_EQ(std::string(r.packet.codec.name), std::string(15, 'x'));
}

TEST(MediaPacket, StatusTable) {
    const Bytes video = Video(Filled(10, 2), true);
    struct Case {
        const char* name;
        Bytes bytes;
        bool acceptEnd;
        ParseStatus expected;
    } cases[] = {
        {"empty input", {}, false, ParseStatus::ReadFailed},
        {"header cut", Bytes(video.begin(), video.begin() + 39), false, ParseStatus::ReadFailed},
        {"codec header cut", Bytes(video.begin(), video.begin() + 50), false, ParseStatus::ReadFailed},
        {"payload cut", Bytes(video.begin(), video.end() - 1), false, ParseStatus::ReadFailed},
        {"bad magic", Header(1, 0, 10, 0, 0, 0x12345678u), false, ParseStatus::BadMagic},
        {"type 4", Header(4, 0, 0, 0, 0), false, ParseStatus::BadType},
        {"type 6", Header(6, 0, 0, 0, 0), false, ParseStatus::BadType},
        {"type 99", Header(99, 0, 0, 0, 0), true, ParseStatus::BadType},
        {"end on live", End(), false, ParseStatus::BadType},
        {"end on export", End(), true, ParseStatus::Ok},
        {"payload of 5", Video(Filled(5, 0), false), false, ParseStatus::ShortPayload},
        {"payload of 6", Video(Filled(6, 0), false), false, ParseStatus::Ok},
        {"payload above 3 MB", Header(1, 0, kBufferSize + 1, 0, 0), false, ParseStatus::Oversize},
        {"extension above 3 MB", Header(1, kBufferSize + 1, 10, 0, 0), false, ParseStatus::Oversize},
        {"payload 0xFFFFFFFF", Header(1, 0, 0xFFFFFFFFu, 0, 0), false, ParseStatus::Oversize},
        {"audio config above 3 MB", Concat({Header(2, kBufferSize + 1, 1, 0, 0), packets::AudioHeader(1, 1, 1, "aac")}),
         false, ParseStatus::Oversize},
        {"audio payload above 3 MB", Concat({Header(2, 0, kBufferSize + 1, 0, 0), packets::AudioHeader(1, 1, 1, "g711")}),
         false, ParseStatus::Oversize},
        {"metadata above 3 MB", Concat({Header(7, 0, kBufferSize + 1, 0, 0), Bytes(20, 0)}), false,
         ParseStatus::Oversize},
        {"parameter block of 257", Params(Filled(257, 1), {}, {}), false, ParseStatus::Oversize},
        {"parameter block of 256", Params(Filled(256, 1), {}, {}), false, ParseStatus::Ok},
        {"parameter skip sum overflows 32 bits",
         Concat({Header(5, 0, 0, 0, 0), [] {
                     Bytes s;
                     Be32(s, 0xFFFFFFFFu);
                     Be32(s, 0xFFFFFFFFu);
                     Be32(s, 0);
                     Be32(s, 0);
                     Be32(s, 0);
                     return s;
                 }()}),
         false, ParseStatus::Oversize},
        {"parameter sub-header cut", Bytes(Header(5, 0, 0, 0, 0)), false, ParseStatus::ReadFailed},
    };
    for (const Case& c : cases) {
        Parsed r(c.bytes);
        EXPECT_EQ(r.Next(c.acceptEnd), c.expected) << c.name;
    }
}

TEST(MediaPacket, ExtensionBlockDisplaySizePersistsAndRegionsAreFramed) {
    const Bytes ext = ExtensionBlock({DisplaySize(1920, 1080), Regions(15, {{1, 2, 3, 4}}),
                                      Regions(240, {{5, 6, 7, 8}}), Regions(3840, {{9, 10, 11, 12}})});
    Parsed r(Concat({Video(Filled(6, 0), true, 1, ext), Video(Filled(6, 0), false)}));
    ASSERT_EQ(r.Next(), ParseStatus::Ok);
    EXPECT_EQ(r.state.frame.displayWidth, 1920);
    EXPECT_EQ(r.state.frame.altWidth, 1920);
    EXPECT_EQ(r.state.frame.displayHeight, 1080);
    EXPECT_EQ(r.state.frame.altHeight, 1080);
    ASSERT_NE(r.state.frame.regions, nullptr);
    ASSERT_EQ(r.state.frame.regions->count, 3);
    const Region* g = r.state.frame.regions->regions;
    EXPECT_EQ(g[0].kind, 1);
    EXPECT_EQ(g[0].x1, 1);
    EXPECT_EQ(g[0].y2, 4);
    EXPECT_EQ(g[1].kind, 2);
    EXPECT_EQ(g[2].kind, 0);
    EXPECT_EQ(g[2].x1, 9);
    // The next frame without an extension block keeps the display size but has no regions.
    ASSERT_EQ(r.Next(), ParseStatus::Ok);
    EXPECT_EQ(r.state.frame.displayWidth, 1920);
    EXPECT_EQ(r.state.frame.regions, nullptr);
}

TEST(MediaPacket, ExtensionBlockTable) {
    struct Case {
        const char* name;
        Bytes block;
        uint16_t displayWidth;
        size_t regions;
    } cases[] = {
        {"4 bytes only", ExtensionBlock({}), 0, 0},
        {"wrong block marker", ExtensionBlock({DisplaySize(10, 20)}, 0x80000002u), 0, 0},
        {"region item of 20 bytes gives 2", ExtensionBlock({Regions(15, {{1, 1, 1, 1}, {2, 2, 2, 2}}, 4)}), 0, 2},
        {"45 regions", ExtensionBlock({Regions(240, std::vector<std::vector<uint16_t>>(45, {1, 2, 3, 4}))}), 0, 45},
        {"unknown item skipped", ExtensionBlock({Item{77, Filled(8, 9)}, DisplaySize(33, 44)}), 33, 0},
        {"item length beyond the block",
         [] {
             Bytes b = ExtensionBlock({Regions(15, {{1, 2, 3, 4}})});
             b[12] = 0xF0;  // claims a huge length; only the bytes in the block are read
             b[13] = 0xFF;
             b[14] = 0xFF;
             b[15] = 0xFF;
             return b;
         }(),
         0, 1},
        {"item header cut", [] {
             Bytes b = ExtensionBlock({DisplaySize(5, 6)});
             b.resize(10);
             return b;
         }(), 0, 0},
        {"display item without data", ExtensionBlock({Item{10, {}}}), 0, 0},
        {"item marker broken stops the walk",
         [] {
             Bytes b = ExtensionBlock({Item{77, Filled(4, 0)}, DisplaySize(5, 6)});
             b[20] = 0;  // second item's marker
             return b;
         }(),
         0, 0},
    };
    for (const Case& c : cases) {
        FrameInfo frame{};
        std::vector<Region> regions;
        WalkExtensionBlock(c.block.data(), c.block.size(), &frame, &regions);
        EXPECT_EQ(frame.displayWidth, c.displayWidth) << c.name;
        EXPECT_EQ(regions.size(), c.regions) << c.name;
    }
}

TEST(MediaPacket, AudioHeaderAndConfiguration) {
    struct Case {
        const char* name;
        Bytes packet;
        size_t configLength;
    } cases[] = {
        {"aac with 2 config bytes", Audio(Filled(10, 1), "aac", AudioConfig({0x12, 0x10})), 2},
        {"adpcm with 4 config bytes", Audio(Filled(10, 1), "adpcm", AudioConfig({1, 2, 3, 4})), 4},
        {"g711 config ignored", Audio(Filled(10, 1), "g711", AudioConfig({1, 2})), 0},
        {"config of 23 bytes ignored", Audio(Filled(10, 1), "aac", [] {
             Bytes c = AudioConfig({1});
             c.resize(23);
             return c;
         }()), 0},
        {"config claiming 29 in a 24-byte block", Audio(Filled(10, 1), "aac", [] {
             Bytes c = AudioConfig({1, 2, 3, 4});
             c[18] = 29;
             return c;
         }()), 0},
        {"config of 30 refused", Audio(Filled(10, 1), "aac", AudioConfig(Filled(30, 7))), 0},
        {"no config", Audio(Filled(10, 1), "aac"), 0},
    };
    for (const Case& c : cases) {
        Parsed r(c.packet);
        ASSERT_EQ(r.Next(), ParseStatus::Ok) << c.name;
        EXPECT_EQ(r.packet.audioConfigLength, c.configLength) << c.name;
        EXPECT_EQ(r.packet.payloadLength, 10u) << c.name;
    }
    Parsed r(Audio(Filled(4, 0), "g726rbo", {}, 2, 2, 32000));
    ASSERT_EQ(r.Next(), ParseStatus::Ok);
    EXPECT_STREQ(r.packet.audio.name, "g726rbo");
    EXPECT_EQ(r.packet.audio.channels, 2);
    EXPECT_EQ(r.packet.audio.rateCode, 2);
    EXPECT_EQ(r.packet.audio.value, 32000u);
}

TEST(MediaPacket, ParameterBlocksFillTheirSlots) {
    Parsed r(Concat({Params(Filled(3, 1), Filled(2, 2), Filled(4, 3), Filled(5, 9), Filled(1, 9)),
                  Params(Filled(1, 7), {}, {}), Video(Filled(6, 0), false)}));
    ASSERT_EQ(r.Next(), ParseStatus::Ok);
    EXPECT_TRUE(r.state.parameterBlocksPending);
    EXPECT_EQ(r.state.parameterArea[0], 3);    // block 3 in slot 0
    EXPECT_EQ(r.state.parameterArea[256], 1);  // block 1
    EXPECT_EQ(r.state.parameterArea[258], 1);
    EXPECT_EQ(r.state.parameterArea[512], 2);  // block 2
    ASSERT_EQ(r.Next(), ParseStatus::Ok);
    // The second packet's shorter block 1 leaves the older bytes behind it.
    EXPECT_EQ(r.state.parameterArea[256], 7);
    EXPECT_EQ(r.state.parameterArea[257], 1);
    ASSERT_EQ(r.Next(), ParseStatus::Ok);  // the stream stays in step
    EXPECT_EQ(r.packet.header.type, kVideo);
}

TEST(MediaPacket, MetadataTagAndKinds) {
    Parsed r(Concat({Metadata("<a/>", 0), Metadata("<b/>", 2, "xx3"), Video(Filled(6, 0), false)}));
    ASSERT_EQ(r.Next(), ParseStatus::Ok);
    EXPECT_TRUE(r.packet.metadataTagged);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.packet.payload), r.packet.payloadLength), "<a/>");
    ASSERT_EQ(r.Next(), ParseStatus::Ok);
    EXPECT_FALSE(r.packet.metadataTagged);
    ASSERT_EQ(r.Next(), ParseStatus::Ok);  // the untagged packet was read whole
    EXPECT_EQ(r.packet.header.type, kVideo);

    const int expected[] = {2, 1, 0, 3, 4, -1, -1};
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(MetadataKind(k), expected[k]) << k;
}

TEST(MediaCodecs, Tables) {
    EXPECT_EQ(VideoCodecId("jpeg"), 8);
    EXPECT_EQ(VideoCodecId("h264"), 6);
    EXPECT_EQ(VideoCodecId("mpeg4"), 4);
    EXPECT_EQ(VideoCodecId("q7mpeg4"), 11);
    EXPECT_EQ(VideoCodecId("h263"), 10);
    EXPECT_EQ(VideoCodecId("mxpeg"), 12);
    EXPECT_EQ(VideoCodecId("H264"), 0);
    EXPECT_EQ(VideoCodecId(""), 0);
    const std::pair<const char*, int> audio[] = {{"g711", 16}, {"g711a", 32}, {"g726", 64}, {"g726rbo", 128},
                                                 {"adpcm", 2}, {"pcm", 1},    {"aac", 8},   {"AAC", 0xFFFF},
                                                 {"mp3", 0xFFFF}};
    for (const auto& [name, bit] : audio) EXPECT_EQ(AudioCodecBit(name), bit) << name;
}

TEST(TimestampRebasing, OffsetKeptWithinThreeSecondsAndRebasedBeyond) {
    // Device clock 10 s behind the host.
    const uint64_t host0 = 130000000000000000ull;
    const uint64_t dev0 = host0 - 100000000ull;
    TimestampRebaser r;
    EXPECT_EQ(r.Rebase(dev0, host0), host0);  // first frame: host time
    // 40 ms later on both clocks, host delivery 5 ms late: offset kept.
    EXPECT_EQ(r.Rebase(dev0 + 400000, host0 + 450000), host0 + 400000);
    // Device time jumps by exactly 3 s relative to the host: offset kept.
    EXPECT_EQ(r.Rebase(dev0 + 30000000 + 400000, host0 + 400000), host0 + 30400000);
    // A jump of 3.1 s: re-based on the host clock.
    const uint64_t now = host0 + 500000;
    EXPECT_EQ(r.Rebase(dev0 + 31000000 + 500000, now), now);
    // And the new offset holds for the next frame.
    EXPECT_EQ(r.Rebase(dev0 + 31000000 + 900000, now + 400000), now + 400000);
    // A device clock going backwards by more than 3 s re-bases too.
    EXPECT_EQ(r.Rebase(dev0, now + 500000), now + 500000);
}

TEST(ExportClockShifting, LastGoodDifferenceCarriesOverAFailedRead) {
    // The device clock an hour behind the host; a clock of 0 is a read that failed.
    constexpr uint64_t kHour = 36000000000ull;
    const uint64_t host0 = 130000000000000000ull;
    const struct {
        const char* name;
        uint64_t deviceTime, deviceClock, now, expected;
    } steps[] = {
        {"no good read yet: the device's own time", host0 - kHour, 0, host0, host0 - kHour},
        {"first good read", host0 - kHour + 1000000, host0 - kHour + 1000000, host0 + 1000000, host0 + 1000000},
        {"failed read keeps the last difference", host0 - kHour + 2000000, 0, host0 + 2000000, host0 + 2000000},
        {"a second failed read too", host0 - kHour + 3000000, 0, host0 + 3000000, host0 + 3000000},
        // The device clock has moved on by 5 ms more than the host's: the new difference holds.
        {"next good read", host0 - kHour + 4000000, host0 - kHour + 4050000, host0 + 4000000, host0 + 3950000},
        {"failed read after it", host0 - kHour + 5000000, 0, host0 + 5000000, host0 + 4950000},
    };
    ExportClockShift shift;
    for (const auto& s : steps) EXPECT_EQ(shift.Shift(s.deviceTime, s.deviceClock, s.now), s.expected) << s.name;
}

// The live reader reads ahead and hands parts out of its window in place: whatever the
// window size and however the bytes arrive, every packet gives exactly what a plain
// copying read gives, and a payload lies either in the window or in the reader's buffer.
TEST(MediaReadAhead, DeliversWhatAPlainReadDelivers) {
    const Bytes ext = ExtensionBlock({DisplaySize(1920, 1080), Regions(15, {{1, 2, 3, 4}, {5, 6, 7, 8}})});
    Bytes big(70000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    const Bytes stream = Concat({Video(Filled(100, 0xA1), true, 1, ext, 1280, 720, "h264"),
                                 Params(Filled(10, 1), Filled(20, 2), Filled(30, 3), Filled(5, 4), Filled(6, 5)),
                                 Video(Filled(6, 0xB2), false, 2),
                                 Audio(Filled(320, 0xC3), "aac", AudioConfig({0x12, 0x10})),
                                 Metadata("<a/>", 0),
                                 Video(big, false, 3, ExtensionBlock({Regions(240, {{9, 9, 9, 9}})})),
                                 Video(Filled(3000, 0xD4), true, 4, {}, 640, 360, "jpeg"),
                                 Video(Filled(5, 0xE5), false, 5)});
    std::vector<std::string> expected;
    {
        Parsed plain(stream);
        for (;;) {
            const ParseStatus status = plain.Next();
            expected.push_back(Delivered(status, plain.packet, plain.state));
            if (status != ParseStatus::Ok) break;
        }
    }
    ASSERT_EQ(expected.size(), 8u);
    ASSERT_EQ(expected.back().substr(0, 2), "5/");  // the 5-byte payload ends it

    struct Case {
        size_t window;
        size_t piece;
    };
    const Case cases[] = {{64, 1}, {64, 1000}, {100, 7}, {4096, 1}, {4096, 1500}, {4096, 1u << 20},
                          {ReadAheadSource::kDefaultWindow, 1}, {ReadAheadSource::kDefaultWindow, 4096},
                          {ReadAheadSource::kDefaultWindow, 1u << 20}};
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.window) + "/" + std::to_string(c.piece);
        PieceSource source(stream, c.window, c.piece);
        ASSERT_TRUE(source.ok());
        ReaderState state;
        Packet packet;
        for (size_t i = 0; i < expected.size(); ++i) {
            const ParseStatus status = ReadPacket(source, state, &packet, false);
            EXPECT_EQ(Delivered(status, packet, state), expected[i]) << name << " packet " << i;
            if (packet.payload != nullptr && packet.payloadLength > 0) {
                const bool inBuffer = packet.payload >= state.buffer() &&
                                      packet.payload + packet.payloadLength <= state.buffer() + kBufferSize;
                const bool inWindow = source.InWindow(packet.payload, packet.payloadLength);
                EXPECT_TRUE(inBuffer != inWindow) << name << " packet " << i;
                // Parts that fit in the window are not copied into the buffer.
                EXPECT_EQ(inWindow, packet.payloadLength <= c.window) << name << " packet " << i;
            }
        }
    }
}

// An export keeps one reader state for its steps: a new step starts from what a new
// reader starts with.
TEST(MediaReadAhead, ResetStateIsANewReadersState) {
    Parsed r(Concat({Video(Filled(8, 1), true, 1, ExtensionBlock({DisplaySize(800, 600), Regions(15, {{1, 2, 3, 4}})})),
                     Params(Filled(3, 9), {}, {})}));
    ASSERT_EQ(r.Next(), ParseStatus::Ok);
    ASSERT_EQ(r.Next(), ParseStatus::Ok);
    r.state.Reset();
    const ReaderState fresh;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.state.frame), sizeof(FrameInfo)),
              std::string(reinterpret_cast<const char*>(&fresh.frame), sizeof(FrameInfo)));
    EXPECT_TRUE(r.state.regions.empty());
    EXPECT_FALSE(r.state.parameterBlocksPending);
    EXPECT_EQ(std::count(r.state.parameterArea, r.state.parameterArea + sizeof r.state.parameterArea, 0),
              static_cast<long>(sizeof r.state.parameterArea));
    EXPECT_TRUE(r.state.ok());
}

// A further step of the same export starts with a fresh frame record, but parameter
// blocks not yet attached to a frame and the clock shift carry over to it.
TEST(MediaReadAhead, NextExportStepKeepsPendingBlocksAndTheShift) {
    Parsed r(Concat({Video(Filled(8, 1), true, 1, ExtensionBlock({DisplaySize(800, 600), Regions(15, {{1, 2, 3, 4}})})),
                     Params(Filled(3, 9), {}, {})}));
    ASSERT_EQ(r.Next(), ParseStatus::Ok);
    ASSERT_EQ(r.Next(), ParseStatus::Ok);
    EXPECT_EQ(r.state.exportShift.Shift(100, 70, 50), 80u);
    r.state.NextExportStep();
    const ReaderState fresh;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.state.frame), sizeof(FrameInfo)),
              std::string(reinterpret_cast<const char*>(&fresh.frame), sizeof(FrameInfo)));
    EXPECT_TRUE(r.state.regions.empty());
    EXPECT_TRUE(r.state.parameterBlocksPending);
    EXPECT_EQ(r.state.parameterArea[256], 9);
    EXPECT_EQ(r.state.exportShift.Shift(100, 0, 50), 80u);  // the difference of the last good read
    r.state.Reset();
    EXPECT_EQ(r.state.exportShift.Shift(100, 0, 50), 100u);  // a new export knows none
}
