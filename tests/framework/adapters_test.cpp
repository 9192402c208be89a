#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "framework/stream_adapters.h"
#include "framework_fakes.h"

namespace {

using fwtest::FakeStream;
using fwtest::Notice;
using fwtest::Recorder;
using fwtest::TestCamera;

class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override { rec.AttachAll(cam); }
    TestCamera cam;
    Recorder rec;
};

TEST_F(AdapterTest, UpdateDataRegistersEveryAdapterWithTheDevice) {
    auto s0 = std::make_shared<FakeStream>();
    auto s2 = std::make_shared<FakeStream>();
    cam.m_streams[0] = s0;
    cam.m_streams[2] = s2;
    EXPECT_EQ(cam.CNetworkCamera::UpdateData(), 0);
    const std::vector<std::string> order = {"SetVideoClbk", "SetAudioClbk", "SetAlarmClbk", "SetNoticeClbk",
                                            "SetAuxClbk", "SetDomeDataClbk", "SetStreamEventClbk",
                                            "SetConfigChangedClbk"};
    for (auto* s : {s0.get(), s2.get()}) {
        EXPECT_EQ(s->Calls(), order);
        EXPECT_EQ(s->video, &StreamVideoAdapter);
        EXPECT_EQ(s->audio, &StreamAudioAdapter);
        EXPECT_EQ(s->alarm, &StreamAlarmAdapter);
        EXPECT_EQ(s->alarmState, &StreamAlarmStateAdapter);
        EXPECT_EQ(s->notice, &StreamNoticeAdapter);
        EXPECT_EQ(s->aux, &StreamAuxAdapter);
        EXPECT_EQ(s->auxState, &StreamAuxStateAdapter);
        EXPECT_EQ(s->dome, &StreamDomeDataAdapter);
        EXPECT_EQ(s->event, &StreamEventAdapter);
        EXPECT_EQ(s->config, &StreamConfigChangedAdapter);
        for (void* user : {s->userVideo, s->userAudio, s->userAlarm, s->userNotice, s->userAux, s->userDome,
                           s->userEvent, s->userConfig}) {
            EXPECT_EQ(user, static_cast<void*>(&cam));
        }
    }
}

struct VideoCase {
    const char* name;
    FrameInfo in;
    StreamSettings settings;
    std::vector<unsigned char> frame;
    int32_t codec, width, height, frameType;
    uint16_t displayWidth, displayHeight;
};

FrameInfo Info(int frameType, int codec, int width, int height, uint16_t dw = 0, uint16_t dh = 0) {
    FrameInfo f{};
    f.frameType = frameType;
    f.codec = codec;
    f.width = width;
    f.height = height;
    f.displayWidth = dw;
    f.displayHeight = dh;
    return f;
}

StreamSettings Settings(int codec, uint16_t w, uint16_t h) {
    StreamSettings s;
    s.codec = codec;
    s.width = w;
    s.height = h;
    return s;
}

TEST_F(AdapterTest, VideoAdapterCompletesTheFrameInfo) {
    const std::vector<unsigned char> idr = {0, 0, 0, 1, 0x65, 1};
    const std::vector<unsigned char> pslice = {0, 0, 0, 1, 0x41, 1};
    const VideoCase cases[] = {
        {"codec and size from the settings, key test", Info(-1, 0, 0, 0), Settings(6, 640, 480), idr, 6, 640, 480, 1, 0, 0},
        {"key test on the completed codec", Info(-1, 0, 0, 0), Settings(6, 640, 480), pslice, 6, 640, 480, 0, 0, 0},
        {"own values win", Info(-1, 8, 320, 240), Settings(6, 640, 480), pslice, 8, 320, 240, 1, 0, 0},
        {"given frame type kept", Info(0, 6, 320, 240), Settings(6, 640, 480), idr, 6, 320, 240, 0, 0, 0},
        {"1080p gets its display size", Info(1, 6, 1920, 1080), Settings(0, 0, 0), idr, 6, 1920, 1080, 1, 1920, 1080},
        {"1080p from the settings", Info(1, 6, 0, 0), Settings(6, 1920, 1080), idr, 6, 1920, 1080, 1, 1920, 1080},
        {"1088 lines keep 0x0", Info(1, 6, 1920, 1088), Settings(0, 0, 0), idr, 6, 1920, 1088, 1, 0, 0},
        {"display size kept", Info(1, 6, 1920, 1080, 1440, 0), Settings(0, 0, 0), idr, 6, 1920, 1080, 1, 1440, 0},
    };
    for (const VideoCase& c : cases) {
        rec.Clear();
        cam.m_streamSettings[1] = c.settings;
        FrameInfo info = c.in;
        EXPECT_EQ(StreamVideoAdapter(c.frame.data(), static_cast<int32_t>(c.frame.size()), 11, 22, 33, 44, &info, 1,
                                     &cam),
                  1);
        ASSERT_EQ(rec.frames.size(), 1u) << c.name;
        const FrameInfo& got = rec.frames[0];
        EXPECT_EQ(got.codec, c.codec) << c.name;
        EXPECT_EQ(got.width, c.width) << c.name;
        EXPECT_EQ(got.height, c.height) << c.name;
        EXPECT_EQ(got.frameType, c.frameType) << c.name;
        EXPECT_EQ(got.displayWidth, c.displayWidth) << c.name;
        EXPECT_EQ(got.displayHeight, c.displayHeight) << c.name;
        // a, b and c reach the host as the zero and the two time halves; d is dropped.
        EXPECT_EQ(rec.notices[0], (Notice{"video", {static_cast<int64_t>(c.frame.size()), 11, 1}, ""})) << c.name;
        EXPECT_EQ(rec.frameTimes[0], (33ull << 32) | 22u) << c.name;
    }
    EXPECT_EQ(rec.badContext, 0);
}

TEST_F(AdapterTest, VideoAdapterIgnoresBadStreamIndexAndNullDevice) {
    const unsigned char frame[] = {0xFF, 0xD8};
    for (int idx : {-1, 4, 100}) {
        FrameInfo info = Info(-1, 8, 0, 0);
        EXPECT_EQ(StreamVideoAdapter(frame, 2, 0, 0, 0, 0, &info, idx, &cam), 1);
        EXPECT_EQ(info.frameType, -1);
    }
    FrameInfo info = Info(-1, 8, 0, 0);
    EXPECT_EQ(StreamVideoAdapter(frame, 2, 0, 0, 0, 0, &info, 0, nullptr), 1);
    EXPECT_TRUE(rec.All().empty());
    // A source without a record still reaches the host with a complete one.
    cam.m_streamSettings[0] = Settings(8, 352, 288);
    EXPECT_EQ(StreamVideoAdapter(frame, 2, 0, 0, 0, 0, nullptr, 0, &cam), 1);
    ASSERT_EQ(rec.frames.size(), 1u);
    EXPECT_EQ(rec.frames[0].codec, 8);
    EXPECT_EQ(rec.frames[0].frameType, 1);
}

struct AudioCase {
    const char* name;
    int32_t codec;
    std::vector<unsigned char> data;
    uint16_t configLength;
    std::vector<unsigned char> config;
    int32_t adpcm, bits, parameter;
};

std::vector<unsigned char> Le32(std::initializer_list<int32_t> values) {
    std::vector<unsigned char> out;
    for (int32_t v : values) {
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(u >> (8 * i)));
    }
    return out;
}

TEST_F(AdapterTest, AudioInfoPerCodec) {
    const AudioCase cases[] = {
        {"aac 2 bytes", 8, {0x12, 0x10}, 2, {0x12, 0x10, 0, 0}, 0, 0, 100},
        {"aac 4 bytes", 8, {1, 2, 3, 4}, 4, {1, 2, 3, 4}, 0, 0, 100},
        {"aac 5 bytes", 8, {1, 2, 3, 4, 5}, 0, {0, 0, 0, 0}, 0, 0, 100},
        {"aac none", 8, {}, 0, {0, 0, 0, 0}, 0, 0, 100},
        {"adpcm 4 bytes", 2, {0x40, 0x1F, 9, 9}, 0, {0, 0, 0, 0}, 8000, 0, 100},
        {"adpcm 2 bytes", 2, {0x40, 0x1F}, 0, {0, 0, 0, 0}, 0, 0, 100},
        {"g726 32000", 64, Le32({32000}), 0, {0, 0, 0, 0}, 0, 4, 100},
        {"g726rbo 16000", 128, Le32({16000}), 0, {0, 0, 0, 0}, 0, 2, 100},
        {"g726 7999 truncates", 64, Le32({7999}), 0, {0, 0, 0, 0}, 0, 0, 100},
        {"g726 negative keeps low 16 bits", 64, Le32({-8000}), 0, {0, 0, 0, 0}, 0, 0xFFFF, 100},
        {"pcm 16/100", 1, Le32({16, 100}), 0, {0, 0, 0, 0}, 0, 16, 100},
        {"pcm 8/55", 1, Le32({8, 55}), 0, {0, 0, 0, 0}, 0, 8, 55},
        {"pcm without data", 1, {}, 0, {0, 0, 0, 0}, 0, 0, 100},
        {"g711 ignores data", 16, Le32({16, 100}), 0, {0, 0, 0, 0}, 0, 0, 100},
    };
    for (const AudioCase& c : cases) {
        rec.Clear();
        const unsigned char payload[3] = {1, 2, 3};
        EXPECT_EQ(StreamAudioAdapter(payload, 3, 0x1000, 0x2, 0, c.codec, 77, 1, c.data.empty() ? nullptr : c.data.data(),
                                     static_cast<int32_t>(c.data.size()), &cam),
                  1);
        ASSERT_EQ(rec.audio.size(), 1u) << c.name;
        const AudioInfo& a = rec.audio[0];
        EXPECT_EQ(a.codec, c.codec) << c.name;
        EXPECT_EQ(a.multiChannel, 1) << c.name;
        EXPECT_EQ(a.value, 77) << c.name;
        EXPECT_EQ(a.configLength, c.configLength) << c.name;
        EXPECT_EQ(std::vector<unsigned char>(a.config, a.config + 4), c.config) << c.name;
        EXPECT_EQ(a.adpcmParameter, c.adpcm) << c.name;
        EXPECT_EQ(a.bitsPerSample, c.bits) << c.name;
        EXPECT_EQ(a.parameter, c.parameter) << c.name;
        EXPECT_EQ(rec.notices[0], (Notice{"audio", {3, (2ll << 32) | 0x1000, 0}, ""})) << c.name;
    }
    // A length that claims bytes without a pointer is treated as no codec data.
    const AudioInfo noData = MakeAudioInfo(1, 0, 0, nullptr, 8);
    EXPECT_EQ(noData.bitsPerSample, 0);
    EXPECT_EQ(noData.parameter, 100);
}

TEST_F(AdapterTest, AudioUsesItsOwnRegistrationAndSkipsCodecZero) {
    Recorder other;
    cam.SetVideoClbk(nullptr, &other, &other.tagB);  // video has other user values
    const unsigned char payload[1] = {0};
    EXPECT_EQ(StreamAudioAdapter(payload, 1, 0, 0, 0, 0, 0, 0, nullptr, 0, &cam), 1);
    EXPECT_TRUE(rec.audio.empty());
    EXPECT_EQ(StreamAudioAdapter(payload, 1, 0, 0, 0, 16, 0, 0, nullptr, 0, &cam), 1);
    EXPECT_EQ(rec.audio.size(), 1u);
    EXPECT_EQ(rec.badContext, 0);
    EXPECT_EQ(StreamAudioAdapter(payload, 1, 0, 0, 0, 16, 0, 0, nullptr, 0, nullptr), 1);
}

TEST_F(AdapterTest, AlarmAuxDomeConfigAndEventAdapters) {
    char text[] = "door";
    EXPECT_EQ(StreamAlarmAdapter(5, 1, text, 1, 3, &cam), 1);
    std::strcpy(text, "xxxx");  // the adapter kept its own copy
    EXPECT_EQ(StreamAlarmStateAdapter(0, 5, 7, 8, 9, &cam), 1);
    EXPECT_EQ(StreamAlarmAdapter(5, 0, nullptr, 0, 0, &cam), 1);
    EXPECT_EQ(StreamAuxAdapter(2, 1, "relay", 0, &cam), 1);
    EXPECT_EQ(StreamAuxStateAdapter(1, 2, &cam), 1);
    EXPECT_EQ(StreamAuxAdapter(2, 0, "ignored", 0, &cam), 1);
    int domeData = 0;
    EXPECT_EQ(StreamDomeDataAdapter(&domeData, &cam), 1);
    EXPECT_EQ(StreamConfigChangedAdapter(&cam, "hash-1"), 1);
    EXPECT_EQ(StreamEventAdapter(1, 2, 3, 4, 5, 6, &cam), 2);  // the framework's OnStreamEvent
    EXPECT_EQ(StreamNoticeAdapter(42), 1);

    const std::vector<Notice> expected = {
        {"alarm", {5, 1, 1, 3}, "door"},
        {"alarmState", {0, 5, 3, 7, 8, 9}, ""},
        {"alarm", {5, 0, 0, 3}, "door"},
        {"aux", {2, 1, 0}, "relay"},
        {"auxState", {1, 2}, ""},
        {"aux", {2, 0, 0}, "relay"},
        {"dome", {static_cast<int64_t>(reinterpret_cast<intptr_t>(&domeData))}, ""},
        {"config", {}, "hash-1"},
    };
    EXPECT_EQ(rec.All(), expected);
    EXPECT_EQ(rec.badContext, 0);

    for (int32_t r : {StreamAlarmAdapter(1, 1, "a", 1, 1, nullptr), StreamAlarmStateAdapter(1, 1, 0, 0, 0, nullptr),
                      StreamAuxAdapter(1, 1, "a", 1, nullptr), StreamAuxStateAdapter(1, 1, nullptr),
                      StreamDomeDataAdapter(nullptr, nullptr), StreamConfigChangedAdapter(nullptr, "x"),
                      StreamEventAdapter(1, 2, 3, 4, 5, 6, nullptr)}) {
        EXPECT_EQ(r, 1);
    }
}

TEST(CallbackRegistrationTest, SettersStoreFunctionsAndUserValues) {
    TestCamera cam;
    Recorder rec;
    rec.AttachAll(cam);
    EXPECT_EQ(cam.m_alarmClbk.Get().ctxA, &rec);
    EXPECT_EQ(cam.m_alarmClbk.Get().ctxB, &rec.tagB);
    EXPECT_NE(cam.m_alarmClbk.Get().state, nullptr);
    EXPECT_EQ(cam.m_importClbk.Get().ctxA, &rec);
    EXPECT_NE(cam.m_importClbk.Get().status, nullptr);
    cam.SetErrorLogClbk(nullptr, &rec);
    EXPECT_EQ(cam.m_errorLogClbk.Get().ctx, &rec);
    cam.SetAlarmClbk(nullptr, nullptr, nullptr, nullptr);  // a null function disables the callback
    cam.AlarmOn(1, "x", 0, 1);
    EXPECT_TRUE(rec.All().empty());
}

}  // namespace
