// The device object's settings and their index rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/network_camera.h"

namespace {

CNetworkCamera* Make(const char* user = "u", const char* password = "p", const char* address = "10.0.0.1") {
    return new CNetworkCamera(1, user, password, 80, address);
}

TEST(DeviceSettings, ResolutionTexts) {
    struct Case { const char* text; uint16_t width, height; };
    const Case cases[] = {
        {"High", 3, 3},     {"Full", 3, 3},           {"Half", 1, 1},      {"Low", 2, 2},
        {"high", 0, 0},     {"640x480", 640, 480},    {"640X480", 0, 0},   {"x480", 0, 480},
        {"1920x1080x2", 1920, 1080}, {"65600x1", 64, 1}, {" 320x 240", 320, 240}, {"", 0, 0},
        {"99999999999999999999x5", 65535, 5},
    };
    std::unique_ptr<CNetworkCamera> cam(Make());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cam->m_streamSettings[0].width = cam->m_streamSettings[0].height = 777;
        EXPECT_EQ(cam->SetResolution(c.text, 0), 0);
        EXPECT_EQ(cam->m_streamSettings[0].width, c.width);
        EXPECT_EQ(cam->m_streamSettings[0].height, c.height);
    }
    EXPECT_EQ(cam->SetResolution("High", 4), 1);
}

TEST(DeviceSettings, CredentialsLongerThan255AreNotStored) {
    const std::string ok(255, 'a');
    const std::string tooLong(256, 'b');
    std::unique_ptr<CNetworkCamera> a(Make(ok.c_str(), ok.c_str()));
    EXPECT_EQ(std::string(a->m_user), ok);
    EXPECT_EQ(std::string(a->m_password), ok);
    std::unique_ptr<CNetworkCamera> b(Make(tooLong.c_str(), tooLong.c_str()));
    EXPECT_STREQ(b->m_user, "");
    EXPECT_STREQ(b->m_password, "");
    std::unique_ptr<CNetworkCamera> c(Make(nullptr, nullptr));
    EXPECT_STREQ(c->m_user, "");
}

TEST(DeviceSettings, ResolveAddressReportsChangesOnce) {
    std::unique_ptr<CNetworkCamera> none(Make("u", "p", nullptr));
    EXPECT_EQ(none->m_ip, 0u);
    EXPECT_EQ(none->m_ipText.Get(), "");
    EXPECT_TRUE(none->ResolveAddress());  // 0.0.0.0 is new
    EXPECT_EQ(none->m_ipText.Get(), "0.0.0.0");
    EXPECT_FALSE(none->ResolveAddress());

    std::unique_ptr<CNetworkCamera> cam(Make("u", "p", "10.0.0.1"));
    EXPECT_FALSE(cam->ResolveAddress());
    cam->m_address = "10.0.0.2";
    EXPECT_TRUE(cam->ResolveAddress());
    EXPECT_EQ(cam->m_ipText.Get(), "10.0.0.2");
    cam->m_address = "";
    EXPECT_FALSE(cam->ResolveAddress());  // an empty address keeps the last one
    EXPECT_EQ(cam->m_ipText.Get(), "10.0.0.2");
}

// A stream slot object that only has to exist.
class IdleStream : public CNetworkStream {
public:
    int Connect() override { return 0; }
    void SetToDisconnect() override {}
    int Disconnect() override { return 0; }
    int ForceKeyFrame() override { return 0; }
    void SetVideoClbk(StreamVideoFn, void*) override {}
    void SetAudioClbk(StreamAudioFn, void*) override {}
    void SetDomeDataClbk(StreamDomeDataFn, void*) override {}
    void SetNoticeClbk(StreamNoticeFn, void*) override {}
    void SetAlarmClbk(StreamAlarmFn, StreamAlarmStateFn, void*) override {}
    void SetAuxClbk(StreamAuxFn, StreamAuxStateFn, void*) override {}
    void SetConfigChangedClbk(StreamConfigChangedFn, void*) override {}
    void SetStreamEventClbk(StreamEventFn, void*) override {}
    int IsConnected() override { return 0; }
    int SendMsg(int, int) override { return 0; }
};

TEST(DeviceSettings, AudioChannel) {
    std::unique_ptr<CNetworkCamera> cam(Make());
    EXPECT_EQ(cam->m_audioChannel, 65535);
    EXPECT_EQ(cam->SetAudioChannel(nullptr), 0);  // -1 never equals the stored 65535
    EXPECT_EQ(cam->m_audioChannel, 65535);
    EXPECT_EQ(cam->SetAudioChannel("2"), 0);
    EXPECT_EQ(cam->m_audioChannel, 2);

    cam->m_streams[1] = std::make_shared<IdleStream>();
    cam->m_streamSettings[1].protocol.Set("RTP_UDP");
    EXPECT_EQ(cam->SetAudioChannel("2"), 0);  // unchanged
    EXPECT_EQ(cam->SetAudioChannel("3"), 1);  // changed under an RTP stream object
    EXPECT_EQ(cam->m_audioChannel, 3);
    cam->m_streamSettings[1].protocol.Set("HTTP");
    EXPECT_EQ(cam->SetAudioChannel("4"), 0);
    EXPECT_EQ(cam->m_audioChannel, 4);
}

TEST(DeviceSettings, DeviceInformationIsCut) {
    std::unique_ptr<CNetworkCamera> cam(Make());
    cam->m_deviceInfo[1] = std::string(150, 'n');
    cam->m_deviceInfoExtra = std::string(3000, 'e');
    char t[4][100];
    char t5[2048];
    std::memset(t, 'x', sizeof t);
    std::memset(t5, 'x', sizeof t5);
    EXPECT_EQ(cam->GetDeviceInformation(t[0], t[1], t[2], t[3], t5), 0);
    EXPECT_EQ(std::string(t[1]), std::string(99, 'n'));
    EXPECT_STREQ(t[0], "");
    EXPECT_EQ(std::strlen(t5), 2047u);
}

TEST(DeviceSettings, SmallSetters) {
    std::unique_ptr<CNetworkCamera> cam(Make());
    EXPECT_EQ(cam->SetVideoChannel(4, "ignored"), 0);
    EXPECT_EQ(cam->m_videoChannelIdx, 4);
    int data = 0;
    cam->SetCapabilities(9, 0x21, &data, 9);
    EXPECT_EQ(cam->m_capabilityFlags, 0x21);
    EXPECT_EQ(cam->m_capabilityData, &data);
    cam->SetMotionEnabled(5);
    cam->SetIOEnabled(7);
    EXPECT_EQ(cam->m_motionEnabled.load(), 5);
    EXPECT_EQ(cam->m_ioEnabled.load(), 7);
    EXPECT_EQ(cam->UrlText(4), std::string());
    EXPECT_EQ(cam->ProtocolText(4), nullptr);
}

}  // namespace
