// The exported functions, driven through dlopen the way a host drives them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tools/testhost/plugin_host.h"

namespace {

class Boundary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        lib_ = new testhost::PluginLibrary(testhost::PluginPath());
        unsigned char first = 0, models = 0;
        lib_->api().registerPlugin(&first, &models);
        first_ = first;
        models_ = models;
    }
    static void TearDownTestSuite() {
        delete lib_;
        lib_ = nullptr;
    }
    const testhost::PluginApi& api() { return lib_->api(); }

    HalvexDevice Create(int model, int id = 7, const char* user = "admin", const char* password = "secret",
                        unsigned short port = 443, const char* address = "127.0.0.1") {
        using Factory = HalvexDevice (*)(int32_t, const char*, const char*, unsigned short, const char*);
        const Factory factories[] = {api().createDevice_0, api().createDevice_1, api().createDevice_2,
                                     api().createDevice_3, api().createDevice_4, api().createDevice_5};
        return factories[model](id, user, password, port, address);
    }

    static testhost::PluginLibrary* lib_;
    static int first_, models_;
};
testhost::PluginLibrary* Boundary::lib_ = nullptr;
int Boundary::first_ = 0;
int Boundary::models_ = 0;

TEST_F(Boundary, EveryExportResolves) { EXPECT_TRUE(lib_->missing().empty()) << lib_->missing().front(); }

TEST_F(Boundary, ModuleLevelAnswers) {
    EXPECT_EQ(api().getEngineVersion(), 8);
    EXPECT_EQ(first_, 20);
    EXPECT_EQ(models_, 6);
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(api().GetDeviceVendor(buffer, 0), 6);
    EXPECT_STREQ(buffer, "Halvex");
    api().SetProtInt();

    struct Row { int32_t (*fn)(char*, int32_t); const char* name; };
    const Row rows[] = {{api().GetDeviceModel_0, "Q7"},          {api().GetDeviceModel_1, "QTV/8800 Series"},
                        {api().GetDeviceModel_2, "4400 Series"}, {api().GetDeviceModel_3, "Camera"},
                        {api().GetDeviceModel_4, "PTZ"},         {api().GetDeviceModel_5, "Encoder"}};
    for (const Row& row : rows) {
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(row.fn(buffer, 0), static_cast<int32_t>(std::strlen(row.name)));
        EXPECT_STREQ(buffer, row.name);
        // Nothing is written past the terminating zero.
        EXPECT_EQ(buffer[std::strlen(row.name) + 1], 'x');
    }
}

TEST_F(Boundary, IdentityOfEveryModel) {
    for (int model = 0; model < 6; ++model) {
        SCOPED_TRACE(model);
        HalvexDevice dev = Create(model, 40 + model, "operator", "pw", 8443, "192.0.2.17");
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(api().GetId(dev), 40 + model);
        EXPECT_STREQ(api().GetIPAddr(dev), "192.0.2.17");
        EXPECT_EQ(api().GetIP(dev), 0x110200C0u);  // network byte order
        EXPECT_EQ(api().GetSigPort(dev), 8443);
        EXPECT_STREQ(api().GetUser(dev), "operator");
        EXPECT_STREQ(api().GetPwd(dev), "pw");
        EXPECT_EQ(api().GetMountingType(dev), 1);
        unsigned short index = 99;
        EXPECT_EQ(api().GetVideoChannelIdx(&index, dev), 0);
        EXPECT_EQ(index, 0);
        api().Quit(dev);
    }
}

TEST_F(Boundary, UserSuffixIsCutFromTheName) {
    HalvexDevice dev = Create(3, 1, "viewer:localAuth");
    EXPECT_STREQ(api().GetUser(dev), "viewer");
    api().Quit(dev);
}

TEST_F(Boundary, AddressResolution) {
    struct Case { const char* address; uint32_t ip; const char* text; };
    const Case cases[] = {
        {nullptr, 0u, ""},
        {"", 0u, "0.0.0.0"},
        {"no-such-host.invalid", 0xFFFFFFFFu, "255.255.255.255"},
        {"localhost", 0x0100007Fu, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address != nullptr ? c.address : "(null)");
        HalvexDevice dev = Create(1, 1, "u", "p", 80, c.address);
        EXPECT_EQ(api().GetIP(dev), c.ip);
        EXPECT_STREQ(api().GetIPAddr(dev), c.text);
        api().Quit(dev);
    }
}

TEST_F(Boundary, StreamSettingsFollowTheIndexRules) {
    HalvexDevice dev = Create(2);
    // Fresh values.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(api().GetAddInfo(i, dev), 1);
        EXPECT_EQ(api().GetVideoPort(i, dev), 0);
        EXPECT_STREQ(api().GetUrl(i, dev), "");
        EXPECT_STREQ(api().GetProtocol(i, dev), "");
    }
    EXPECT_EQ(api().SetUrl("rtsp://cam/1", 1, dev), 0);
    EXPECT_STREQ(api().GetUrl(1, dev), "rtsp://cam/1");
    EXPECT_EQ(api().SetUrl("x", 4, dev), 1);
    EXPECT_STREQ(api().GetUrl(4, dev), "");

    // SetProtocol answers 1 in every case; out of range stores nothing.
    EXPECT_EQ(api().SetProtocol("RTSP", 0, dev), 1);
    EXPECT_STREQ(api().GetProtocol(0, dev), "RTSP");
    EXPECT_EQ(api().SetProtocol("RTSP", 9, dev), 1);
    EXPECT_EQ(api().GetProtocol(9, dev), nullptr);

    EXPECT_EQ(api().SetCodec(6, 3, dev), 0);
    EXPECT_EQ(api().GetCodec(3, dev), 6);
    EXPECT_EQ(api().SetCodec(6, 4, dev), 0);
    EXPECT_EQ(api().GetCodec(4, dev), 0);

    EXPECT_EQ(api().SetAddInfo(2, 2, dev), 0);
    EXPECT_EQ(api().GetAddInfo(2, dev), 2);
    EXPECT_EQ(api().SetAddInfo(2, 4, dev), 1);
    EXPECT_EQ(api().GetAddInfo(4, dev), 0);

    api().SetVideoPort(8080, 1, dev);
    api().SetVideoPort(9090, 5, dev);
    EXPECT_EQ(api().GetVideoPort(1, dev), 8080);
    EXPECT_EQ(api().GetVideoPort(5, dev), 0);

    EXPECT_EQ(api().SetResolution("High", 4, dev), 1);
    EXPECT_EQ(api().GetWidth(4, dev), 0);
    EXPECT_EQ(api().GetHeight(4, dev), 0);
    EXPECT_EQ(api().SetResolution("640x480", 0, dev), 0);
    EXPECT_EQ(api().GetWidth(0, dev), 640);
    EXPECT_EQ(api().GetHeight(0, dev), 480);

    EXPECT_EQ(api().SetMountingType(3, dev), 0);
    EXPECT_EQ(api().GetMountingType(dev), 3);
    api().SetCapabilities(1, 0x10, nullptr, 4, dev);
    api().SetMotionEnabled(1, dev);
    api().SetIOEnabled(1, dev);
    EXPECT_EQ(api().UpdateData(dev), 0);
    api().Quit(dev);
}

TEST_F(Boundary, UrlPointerStaysValidUntilTheValueChanges) {
    HalvexDevice dev = Create(1);
    api().SetUrl("first", 0, dev);
    const char* url0 = api().GetUrl(0, dev);
    api().SetUrl("a much longer second value that needs its own storage", 1, dev);
    api().SetProtocol("RTP_UDP", 0, dev);
    EXPECT_STREQ(url0, "first");  // other fields changing leaves it alone
    const char* ip = api().GetIPAddr(dev);
    api().SetUrl("third", 2, dev);
    EXPECT_STREQ(ip, "127.0.0.1");
    api().Quit(dev);
}

TEST_F(Boundary, DriverVideoChannelGoesToUrlZero) {
    HalvexDevice dev = Create(1);
    EXPECT_EQ(api().SetVideoChannel(5, "Channel 5", dev), 0);
    EXPECT_STREQ(api().GetUrl(0, dev), "Channel 5");
    EXPECT_EQ(api().SetVideoChannel(5, nullptr, dev), 1);
    unsigned short index = 1;
    api().GetVideoChannelIdx(&index, dev);
    EXPECT_EQ(index, 0);  // the driver does not store the number
    api().Quit(dev);
}

TEST_F(Boundary, DeviceInformationIsEmptyUntilAConnect) {
    HalvexDevice dev = Create(3);
    char t[4][100];
    char t5[2048];
    std::memset(t, 'x', sizeof t);
    std::memset(t5, 'x', sizeof t5);
    EXPECT_EQ(api().GetDeviceInformation(t[0], t[1], t[2], t[3], t5, dev), 0);
    for (auto& s : t) EXPECT_STREQ(s, "");
    EXPECT_STREQ(t5, "");
    api().Quit(dev);
}

TEST_F(Boundary, UnsupportedOperationsAnswerNotImplemented) {
    // Everything no model supports, and what the non-analytic models leave to the framework.
    for (int model = 0; model < 6; ++model) {
        SCOPED_TRACE(model);
        HalvexDevice dev = Create(model);
        const auto& a = api();
        EXPECT_EQ(a.GetVideoChannelName(), 2);
        EXPECT_EQ(a.PtzTour(1, 2, 3, dev), 2);
        EXPECT_EQ(a.SetDomeAuxState(1, 2, dev), 2);
        EXPECT_EQ(a.SetWiperState(1, dev), 2);
        EXPECT_EQ(a.SetWashDome(1, dev), 2);
        EXPECT_EQ(a.SendOSDCommand(1, dev), 2);
        EXPECT_EQ(a.SetThermalDome(1, dev), 2);
        EXPECT_EQ(a.ScrollThermalDome(dev), 2);
        EXPECT_EQ(a.SET_DeviceBlob(1, 2, dev), 2);
        EXPECT_EQ(a.SET_ChannelBlob(1, 2, dev), 2);
        EXPECT_EQ(a.SET_EncoderBlob(1, 2, 3, dev), 2);
        EXPECT_EQ(a.SET_ProtocolBlob(1, 2, 3, dev), 2);
        EXPECT_EQ(a.DeviceConnect(dev), 0);
        EXPECT_EQ(a.SendMsg(1, 2, dev), 0);
        EXPECT_EQ(a.IsCamConnected(dev), 0);
        EXPECT_EQ(a.IsConnected(dev, 0), 0);
        EXPECT_EQ(a.IsConnected(dev, 9), 0);
        EXPECT_EQ(a.ForceKeyFrame(dev, 4), 3);
        a.SetToDisconnect(dev, 1);
        a.DeviceSetToDisconnect(dev);
        EXPECT_EQ(a.Disconnect(dev, 7), 1);
        EXPECT_EQ(a.DeviceDisconnect(dev), 0);
        if (model < 3) {
            EXPECT_EQ(a.SetAuxValue(1, 1, dev), 2);
            EXPECT_EQ(a.TalkTurnOnOff(0, nullptr, nullptr, dev), 2);
            EXPECT_EQ(a.SendTalk(0, "x", 1, dev), 2);
            EXPECT_EQ(a.GetConfiguration(nullptr, 0, nullptr, nullptr, nullptr, 0, dev), 2);
            EXPECT_EQ(a.SendConfiguration("x", 1, dev), 2);
            EXPECT_EQ(a.FirmwareUpgrade("x", 1, 1, 1, 0, dev), 2);
            EXPECT_EQ(a.StartImport(1, 0, 1, 2, 100, 0, dev), 2);
            EXPECT_EQ(a.SetImportBandwidth(1, 100, dev), 2);
            EXPECT_EQ(a.AbortImport(1, dev), 2);
            EXPECT_EQ(a.ImportCamRemoteRecording(1, 1, dev), 2);
        }
        a.Quit(dev);
    }
}

TEST_F(Boundary, CallbacksRegisterOnEveryModel) {
    for (int model = 0; model < 6; ++model) {
        HalvexDevice dev = Create(model);
        testhost::Recorder recorder;
        recorder.Attach(api(), dev);
        api().SetDisconnectClbk(nullptr, nullptr, nullptr, dev);
        api().SetErrorLogClbk(nullptr, nullptr, dev);
        api().Quit(dev);
        EXPECT_EQ(recorder.badContext.load(), 0);
    }
}

TEST_F(Boundary, ModelsOneAndTwoBehaveAlike) {
    HalvexDevice a = Create(1, 3, "u", "p", 80, "10.1.2.3");
    HalvexDevice b = Create(2, 3, "u", "p", 80, "10.1.2.3");
    EXPECT_EQ(api().ForceKeyFrame(a, 0), api().ForceKeyFrame(b, 0));
    EXPECT_EQ(api().GoToPreset(1, a) == 0, api().GoToPreset(1, b) == 0);
    api().Quit(a);
    api().Quit(b);
}

}  // namespace
