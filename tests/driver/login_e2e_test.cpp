// The login sequence against the simulated devices and enterprise server:
// result, cookie and the requests made, case by case.
#include <gtest/gtest.h>

#include <fstream>

#include "driver/driver_env.h"
#include "driver/failure_note.h"
#include "driver/halvex_models.h"

using driver_test::Join;
using driver_test::Requests;
using driver_test::SimEnvironment;

namespace {

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

// One row of the login table: the simulator's faults, the login data, and what the login must
// give. The result and the cookie are separate expectations because a result of 0 does not imply a
// session: device_refuses_token expects 0 with no cookie.
struct LoginCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Also the key for setting and clearing faults. The row for an unreachable address uses "none"
    // and leaves its faults empty, so no fault is ever set under that name.
    const char* device;  // simulator device name
    const char* address;
    unsigned short port;
    const char* user;
    const char* password;
    // Tested by its first character, so a row without faults needs "" and not a null pointer.
    const char* faults;        // JSON for the device, or ""
    const char* serverFaults;  // JSON for the enterprise server, or ""
    int result;
    bool cookie;
    // The exact log in order, each entry starting with the simulated device or server that got the
    // request. " plain" marks a request made over HTTP, and TLS-REFUSED a handshake that ended
    // before any request.
    std::vector<std::string> requests;
};

class LoginMatrix : public ::testing::TestWithParam<LoginCase> {};

}  // namespace

TEST_P(LoginMatrix, ResultCookieAndRequests) {
    REQUIRE_SIM();
    const LoginCase& c = GetParam();
    auto* sim = SimEnvironment::sim();
    // Faults outlive the test that set them, so each row starts by clearing both devices and the
    // enterprise server, which is addressed with the extra true.
    ASSERT_TRUE(sim->ClearFaults("cam1") && sim->ClearFaults("enc1") && sim->ClearFaults("zrq", true));
    if (*c.faults) {
        ASSERT_TRUE(sim->SetFaults(c.device, c.faults));
    }
    if (*c.serverFaults) {
        ASSERT_TRUE(sim->SetFaults("zrq", c.serverFaults, true));
    }
    // Taken after the faults are set and before the device object exists, so that the comparison
    // below covers this login alone.
    const long since = sim->LastLogSeq();
    CHalvexAnalytic device(7, c.user, c.password, c.port, c.address);
    CurlHandleGuard handle;
    LoginOutcome out = device.RunLoginSequence(handle.get());
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.cookies != nullptr, c.cookie);
    if (out.cookies) {
        EXPECT_NE(FirstCookieLine(out.cookies.get()).find("HXSESSION"), std::string::npos);
    }
    // Compared before the Logout below, which makes a request of its own that the rows do not
    // list.
    EXPECT_EQ(Join(driver_test::RequestsWhenLogged(since, c.requests.size())), Join(c.requests));
    device.Logout(out.cookies.get(), false);
    // The results go unchecked here since the next row clears the same faults under an ASSERT.
    sim->ClearFaults(c.device);
    sim->ClearFaults("zrq", true);
}

// The rows pin where each login stops. An unregistered device with a key is asked for
// /tokens/identity twice, first for the challenge and then with the answer. A registered one gets
// its token from the server, and the server session is closed before the token is posted to the
// device. The text after the colon in the user name changes the route: localAuth forces a local
// login, and a server that cannot be resolved or carries a path falls back to one, but a server
// that is merely unreachable ends with 10. A bad certificate gives 7 with no retry over HTTP,
// unlike a refused HTTPS.
INSTANTIATE_TEST_SUITE_P(
    Driver, LoginMatrix,
    ::testing::Values(
        LoginCase{"local_with_identity", "cam1", "127.0.0.10", 8443, "admin", "secret", "", "", 0, true,
                  {"cam1 GET /info", "cam1 GET /device/time", "cam1 GET /tokens/identity",
                   "cam1 GET /tokens/identity"}},
        LoginCase{"local_wrong_password", "cam1", "127.0.0.10", 8443, "admin", "nope", "", "", 11, false,
                  {"cam1 GET /info", "cam1 GET /device/time"}},
        LoginCase{"suffix_localAuth", "cam1", "127.0.0.10", 8443, "admin:localAuth", "secret", "", "", 0, true,
                  {"cam1 GET /info", "cam1 GET /device/time", "cam1 GET /tokens/identity",
                   "cam1 GET /tokens/identity"}},
        LoginCase{"https_refused_info_over_http", "cam1", "127.0.0.10", 8443, "admin", "secret",
                  R"({"info": "http_only"})", "", 0, true,
                  {"cam1 GET /info", "cam1 GET /info plain", "cam1 GET /device/time", "cam1 GET /tokens/identity",
                   "cam1 GET /tokens/identity"}},
        LoginCase{"untrusted_certificate_no_http_fallback", "cam1", "127.0.0.10", 8443, "admin", "secret",
                  R"({"certificate": "untrusted"})", "", 7, false, {"cam1 TLS-REFUSED"}},
        LoginCase{"wrong_host_in_certificate", "cam1", "127.0.0.10", 8443, "admin", "secret",
                  R"({"certificate": "mismatch"})", "", 7, false, {"cam1 TLS-REFUSED"}},
        LoginCase{"server_named_no_device_id", "cam1", "127.0.0.10", 8443, "admin:127.0.0.200", "secret", "", "", 0,
                  false, {"cam1 GET /info"}},
        LoginCase{"registered_token_login", "enc1", "127.0.0.11", 0, "admin", "zrq-pass", "", "", 0, true,
                  {"enc1 GET /info", "zrq GET /Halvex/info plain", "zrq GET /Halvex/securityToken",
                   "zrq GET /Halvex/Logout", "enc1 POST /tokens/local"}},
        LoginCase{"registered_but_localAuth", "enc1", "127.0.0.11", 0, "admin:localAuth", "zrq-pass", "", "", 0, true,
                  {"enc1 GET /info", "zrq GET /Halvex/info plain", "enc1 GET /device/time",
                   "enc1 GET /tokens/identity"}},
        LoginCase{"server_refuses_credentials", "enc1", "127.0.0.11", 0, "admin", "bad", "", "", 12, false,
                  {"enc1 GET /info", "zrq GET /Halvex/info plain", "zrq GET /Halvex/securityToken"}},
        LoginCase{"server_error_500", "enc1", "127.0.0.11", 0, "admin", "zrq-pass", "", R"({"token": "error500"})",
                  10, false, {"enc1 GET /info", "zrq GET /Halvex/info plain", "zrq GET /Halvex/securityToken"}},
        LoginCase{"server_untrusted", "enc1", "127.0.0.11", 0, "admin", "zrq-pass", "",
                  R"({"certificate": "untrusted"})", 10, false,
                  {"enc1 GET /info", "zrq GET /Halvex/info plain", "zrq TLS-REFUSED"}},
        LoginCase{"suffix_server_unreachable", "enc1", "127.0.0.11", 0, "admin:127.0.0.201:443", "zrq-pass", "", "",
                  10, false, {"enc1 GET /info", "zrq GET /Halvex/info plain"}},
        LoginCase{"suffix_server_unresolvable_logs_in_locally", "enc1", "127.0.0.11", 0, "admin:no-such-host.invalid",
                  "zrq-pass", "", "", 0, true,
                  {"enc1 GET /info", "zrq GET /Halvex/info plain", "enc1 GET /device/time",
                   "enc1 GET /tokens/identity"}},
        LoginCase{"suffix_server_with_a_path_logs_in_locally", "enc1", "127.0.0.11", 0, "admin:127.0.0.200:443/x?",
                  "zrq-pass", "", "", 0, true,
                  {"enc1 GET /info", "zrq GET /Halvex/info plain", "enc1 GET /device/time",
                   "enc1 GET /tokens/identity"}},
        LoginCase{"device_refuses_token", "enc1", "127.0.0.11", 0, "admin", "zrq-pass", R"({"reject_login": true})",
                  "", 0, false,
                  {"enc1 GET /info", "zrq GET /Halvex/info plain", "zrq GET /Halvex/securityToken",
                   "zrq GET /Halvex/Logout", "enc1 POST /tokens/local"}},
        LoginCase{"device_unreachable", "none", "127.0.0.99", 8443, "admin", "secret", "", "", 9, false, {}}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST(Identity, WrongAnswerKeepsTheFirstCookieAndIsLogged) {
    REQUIRE_SIM();
    auto* sim = SimEnvironment::sim();
    ASSERT_TRUE(sim->SetFaults("cam1", R"({"identity_reject": true})"));
    const long since = sim->LastLogSeq();
    CHalvexAnalytic device(1, "admin", "secret", 8443, "127.0.0.10");
    CurlHandleGuard handle;
    LoginOutcome out = device.RunLoginSequence(handle.get());
    EXPECT_EQ(out.result, 0);
    ASSERT_TRUE(out.cookies);
    // Exactly one rejected answer in the log shows that the login neither skips the answer nor
    // repeats it after the refusal.
    auto answers = sim->Log("cam1", {{"path", "/tokens/identity"}, {"identity_ok", "false"}}, since);
    EXPECT_EQ(answers.size(), 1u);
    // InfoPage reads cam1 without clearing it first, so the fault must not stay behind.
    sim->ClearFaults("cam1");
}

// A key refused at registration leaves the challenge unanswered: no answer goes to the
// device, and the note names the setting.
TEST(Identity, ARefusedKeySendsNoAnswer) {
    REQUIRE_SIM();
    auto* sim = SimEnvironment::sim();
    ASSERT_TRUE(sim->ClearFaults("cam1"));
    const std::string conf = sim->workdir() + "/refused-key.conf";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // settings are loaded from the file.
    std::ofstream(conf) << "trust_store = " << sim->ca_file() << "\napplication_id = "
                        << halvex_test::DevSim::JsonField(SimEnvironment::scenario(), "app_id")
                        << "\napplication_key = " << std::string(300, 'A') << "\n";
    testing::internal::CaptureStdout();
    LoadInstallationSettings(SettingsSources{conf, "", ""});
    testing::internal::GetCapturedStdout();
    const long since = sim->LastLogSeq();
    CHalvexAnalytic device(1, "admin", "secret", 8443, "127.0.0.10");
    CurlHandleGuard handle;
    std::string note;
    {
        // Must exist before the login starts, since it gathers the failures noted while it is in
        // scope; the text is copied out because the object ends with the block.
        FailureNote failures;
        LoginOutcome out = device.RunLoginSequence(handle.get());
        EXPECT_EQ(out.result, 0);
        note = failures.Text();
        device.Logout(out.cookies.get(), false);
    }
    EXPECT_NE(note.find("identity key missing (application_key was refused at registration); the challenge is "
                        "not answered"),
              std::string::npos)
        << note;
    // Four entries including the Logout: /tokens/identity appears once, where local_with_identity
    // has it twice, so the second request, the answer, was not made.
    EXPECT_EQ(Join(driver_test::RequestsWhenLogged(since, 4)),
              Join({"cam1 GET /info", "cam1 GET /device/time", "cam1 GET /tokens/identity", "cam1 GET /Logout"}));
    // The settings are shared by the whole process. Loading the defaults again keeps the refused
    // key from later tests, and the checks since the first load are EXPECTs so that a failure
    // cannot skip this step.
    testing::internal::CaptureStdout();
    LoadInstallationSettings();
    testing::internal::GetCapturedStdout();
}

TEST(InfoPage, DeviceTextsFromThePage) {
    REQUIRE_SIM();
    CHalvexAnalytic device(1, "admin", "secret", 8443, "127.0.0.10");
    CurlHandleGuard handle;
    int id = -1;
    bool registered = false;
    std::string server;
    EXPECT_EQ(device.ReadInfoPage(handle.get(), &id, &server, &registered), 0);
    // The object was made with port 8443, so 443 can only come from the page. This text carries
    // its colon, the stream port's does not.
    EXPECT_EQ(device.HttpsPortText(), ":443");
    EXPECT_EQ(device.StreamPortText(), "8081");
    char t1[100], t2[100], t3[100], t4[100], t5[2048];
    device.GetDeviceInformation(t1, t2, t3, t4, t5);
    EXPECT_STREQ(t1, "Kestrovia");
    EXPECT_STREQ(t2, "Halvex Simulated Camera");
    EXPECT_STREQ(t3, "7.4.2");
    EXPECT_STREQ(t5, "{\n\"ManufacturerId\":\"halvex\",\n\"ModelId\":\"camera\",\n\"SubModelId\":\"Camera\"\n}");
    EXPECT_FALSE(registered);

    CHalvexAnalyticEnc encoder(2, "admin", "zrq-pass", 0, "127.0.0.11");
    // Handle and output variables are reused from the camera's read, so registered must change
    // from false to true here.
    EXPECT_EQ(encoder.ReadInfoPage(handle.get(), &id, &server, &registered), 0);
    EXPECT_TRUE(registered);
    EXPECT_EQ(id, 4711);
    // Host and port come as one string, with the port present even though it is the HTTPS default.
    EXPECT_EQ(server, "127.0.0.200:443");
}
