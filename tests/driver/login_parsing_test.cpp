// The pure pieces of the login: base64 stand-in, information page, identity
// answer, challenge header, cookie text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "driver/cookie_text.h"
#include "driver/identity.h"
#include "driver/info_page.h"
#include "platform/qx731.h"

namespace {

// The identity key of the simulator's default scenario (a test setting, not a secret).
const char kKey[] =
    "ZTQ7fwavLV2KjWPVysC7vaclQZBQCgyRoVuV2irATElyNzZWsrIL797YViCyAflorRAa8MieC1y+Yisrq6GT4dS0UKThIX3/doR/a+fDqGyT"
    "oBB42J9NyRx9COgFa3NzO8E3E2SfGMl+vRrNXE3sEhuuxge23Suks65pDbFnWOUkXUg7Mbvs4LVGzhIGYlwLWm1M6alsvzcdX5YYUO/VAnWH"
    "szuq9c47R3ncKNZYAUd5qa80I9Twx8sanasPCmxmyiWBnqBCVgux/8SZP/HxnhcsdV9ekbZy7zvVhiuvCjsaDqO9sX/tJAi3W1oXN4r68GmN"
    "o88ScMKWoR7Y7kvjWA==";

std::string Decode(const std::string& text, bool* ok) {
    unsigned int n = 12345;
    char* p = base64Decode(text.c_str(), n, true);
    *ok = p != nullptr;
    std::string out = p ? std::string(p, n) : std::string();
    if (!p) {
        EXPECT_EQ(n, 0u);
    }
    QX731_Delete(p, true);
    return out;
}

std::string Encode(const std::string& bytes) {
    char* p = base64Encode(bytes.data(), static_cast<unsigned>(bytes.size()));
    std::string out = p ? p : "<null>";
    QX731_Delete(p, true);
    return out;
}

std::string RunCommand(const std::string& cmd) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

TEST(Base64StandIn, IdentityKeyDecodesToExactly256Bytes) {
    ASSERT_EQ(std::string(kKey).size(), 344u);
    bool ok = false;
    EXPECT_EQ(Decode(kKey, &ok).size(), 256u);
    EXPECT_TRUE(ok);
}

TEST(Base64StandIn, DecodeTable) {
    struct Case {
        const char* text;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"", true, ""},
        {"Zg==", true, "f"},
        {"Zm8=", true, "fo"},
        {"Zm9v", true, "foo"},
        {"Zm9vYg", true, "foob"},       // padding left out
        {"Zm9v\r", true, "foo"},         // a challenge ending in CR
        {"Zm9v\r\n", true, "foo"},
        {" Zm 9v ", true, "foo"},
        {"Zm9vY", false, ""},            // one character cannot carry a byte
        {"Zm9v!", false, ""},
        {"Zg==Zg==", false, ""},         // data after padding
        {"Zg===", false, ""},
        {"=", false, ""},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const std::string out = Decode(c.text, &ok);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
        }
    }
}

TEST(Base64StandIn, EncodeRoundTrip) {
    EXPECT_EQ(Encode(""), "");
    EXPECT_EQ(Encode("f"), "Zg==");
    EXPECT_EQ(Encode("fo"), "Zm8=");
    EXPECT_EQ(Encode("foo"), "Zm9v");
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    bool ok = false;
    EXPECT_EQ(Decode(Encode(all), &ok), all);
    EXPECT_EQ(base64Encode(nullptr, 3), nullptr);
}

TEST(IdentityAnswer, MatchesTheOpensslCommand) {
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
    const std::string challenge = "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA=";
    char dir[] = "/tmp/identityXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    std::ofstream(d + "/key.b64") << kKey << "\n";
    std::ofstream(d + "/challenge.b64") << challenge << "\n";
    const std::string expected =
        RunCommand("cd " + d + " && openssl base64 -d -A -in key.b64 > material && "
                   "openssl base64 -d -A -in challenge.b64 >> material && "
                   "openssl dgst -sha1 -binary material | openssl base64 -A");
    EXPECT_EQ(std::system(("rm -rf " + d).c_str()), 0);
    ASSERT_EQ(expected.size(), 28u);
    std::string answer;
    ASSERT_TRUE(ComputeIdentityAnswer(kKey, challenge, &answer));
    EXPECT_EQ(answer, expected);
    // A challenge header value with its CR still attached gives the same answer.
    std::string again;
    ASSERT_TRUE(ComputeIdentityAnswer(kKey, challenge + "\r", &again));
    EXPECT_EQ(again, expected);
}

TEST(IdentityAnswer, RefusesWhatIsNotBase64) {
    std::string answer;
    EXPECT_FALSE(ComputeIdentityAnswer("", "abc!", &answer));
    EXPECT_FALSE(ComputeIdentityAnswer("a", "Zm9v", &answer));
}

TEST(IdentityChallenge, HeaderValue) {
    std::string c;
    EXPECT_TRUE(FindIdentityChallenge("HTTP/1.1 200 OK\r\nX-app-id-challenge: abc+/=\r\nServer: x\r\n\r\n", &c));
    EXPECT_EQ(c, "abc+/=");
    EXPECT_TRUE(FindIdentityChallenge("HTTP/1.1 200 OK\r\nx-app-id-challenge:abc", &c));
    EXPECT_EQ(c, "abc");
    EXPECT_TRUE(FindIdentityChallenge("X-app-id-challenge:", &c));  // at the very end
    EXPECT_EQ(c, "");
    EXPECT_FALSE(FindIdentityChallenge("HTTP/1.1 200 OK\r\n\r\n", &c));
}

TEST(CookieText, FromNetscapeLines) {
    EXPECT_EQ(CookieText("#HttpOnly_127.0.0.10\tFALSE\t/\tFALSE\t0\tHXSESSION\tabc123"),
              "HXSESSION=abc123; expires=0; path=device_ws;domain=127.0.0.10; ");
    EXPECT_EQ(CookieText("dev.example\tTRUE\t/x\tTRUE\t1700000000\tS\tv"),
              "S=v; expires=1700000000; path=device_ws;domain=dev.example; ");
    EXPECT_EQ(CookieText("127.0.0.1\tFALSE\t/\tFALSE\t0\tEMPTY\t"), "EMPTY=; expires=0; path=device_ws;domain=127.0.0.1; ");
    EXPECT_EQ(CookieText(""), "");
    EXPECT_EQ(CookieText("only three fields"), "");
}

TEST(InfoPage, ParseTable) {
    const std::string full =
        "system.productname: Halvex Cam 9\r\n"
        "system.details.version: 7.4.2\r\n"
        "system.details.serial: SIM12\r\n"
        "system.details.manufacturer: halvex\r\n"
        "system.details.family: camera\r\n"
        "system.details.model: Q_9\r\n"
        "system.interface.httpsPort: 8443\r\n"
        "system.interface.streamPort: 8081\r\n";
    {
        const InfoPage p = ParseInfoPage(full);
        EXPECT_EQ(p.result, 0);
        EXPECT_FALSE(p.deviceId);
        EXPECT_FALSE(p.server);
        EXPECT_EQ(p.httpsPort.value_or(""), "8443");
        EXPECT_EQ(p.streamPort.value_or(""), "8081");
        EXPECT_EQ(p.productName.value_or(""), "Halvex Cam 9");
        EXPECT_EQ(p.version.value_or(""), "7.4.2");
        EXPECT_EQ(p.serial.value_or(""), "SIM12");
        EXPECT_EQ(p.description.value_or(""),
                  "{\n\"ManufacturerId\":\"halvex\",\n\"ModelId\":\"camera\",\n\"SubModelId\":\"Q_9\"\n}");
    }
    struct Case {
        const char* name;
        std::string body;
        int result;
        int deviceId;  // -1: none
        std::string server;
        std::string https;   // "": absent
        std::string stream;
    } cases[] = {
        {"registered", "system.registration.deviceId: 4711\r\nsystem.registration.server: 10.0.0.1:8080\r\n", 0, 4711,
         "10.0.0.1:8080", "", "80"},
        {"server ignored without device id", "system.registration.server: 10.0.0.1\r\n", 0, -1, "", "", "80"},
        {"device id not a number", "system.registration.deviceId: abc\r\n", 1, -1, "", "", ""},
        {"device id out of range", "system.registration.deviceId: 99999999999\r\n", 1, -1, "", "", ""},
        {"server key without word", "system.registration.deviceId: 1\r\nsystem.registration.server: ", 1, 1, "", "",
         ""},
        {"https port key at the very end", "system.interface.httpsPort", 1, -1, "", "", ""},
        {"agentmediaport", "agentmediaport: 9000\r\n", 0, -1, "", "", "9000"},
        {"streamPort wins", "agentmediaport: 9000\r\nsystem.interface.streamPort: 7000\r\n", 0, -1, "", "", "7000"},
        {"stream port without word", "system.interface.streamPort:\r\n", 1, -1, "", "", "80"},
        {"product name without CR", "system.productname: Cam", 1, -1, "", "", "80"},
        {"product name key at the end", "system.productname", 1, -1, "", "", "80"},
        {"empty page", "", 0, -1, "", "", "80"},
        {"https port not a number", "system.interface.httpsPort: 443/x?\r\n", 1, -1, "", "", ""},
        {"https port out of range", "system.interface.httpsPort: 70000\r\n", 1, -1, "", "", ""},
        {"server with a path", "system.registration.deviceId: 1\r\nsystem.registration.server: a.b/x:80\r\n", 1, 1,
         "", "", ""},
        {"server port with a path", "system.registration.deviceId: 1\r\nsystem.registration.server: a.b:80/x\r\n", 1,
         1, "", "", ""},
    };
    for (const Case& c : cases) {
        const InfoPage p = ParseInfoPage(c.body);
        EXPECT_EQ(p.result, c.result) << c.name;
        EXPECT_EQ(p.deviceId.value_or(-1), c.deviceId) << c.name;
        EXPECT_EQ(p.server.value_or(""), c.server) << c.name;
        EXPECT_EQ(p.httpsPort.value_or(""), c.https) << c.name;
        EXPECT_EQ(p.streamPort.value_or(""), c.stream) << c.name;
    }
    const InfoPage quoted = ParseInfoPage("system.details.model: a\"b\\c\r\n");
    EXPECT_NE(quoted.description->find("\"SubModelId\":\"a\\\"b\\\\c\""), std::string::npos);
}

TEST(InfoPage, ServerText) {
    EXPECT_TRUE(IsServerText("zrq.example"));
    EXPECT_TRUE(IsServerText("10.0.0.1:8080"));
    EXPECT_FALSE(IsServerText("10.0.0.1:"));
    EXPECT_FALSE(IsServerText("10.0.0.1:80:81"));
    EXPECT_FALSE(IsServerText("a b"));
    EXPECT_FALSE(IsServerText(""));
    EXPECT_FALSE(IsServerText("host/evil"));
}

TEST(InfoPage, ServerSplit) {
    std::string host, port;
    SplitServer("10.1.2.3:8080", ":80", &host, &port);
    EXPECT_EQ(host, "10.1.2.3");
    EXPECT_EQ(port, ":8080");
    SplitServer("zrq.example", ":443", &host, &port);
    EXPECT_EQ(host, "zrq.example");
    EXPECT_EQ(port, ":443");
    SplitServer("a:b:c", ":80", &host, &port);
    EXPECT_EQ(host, "a");
    EXPECT_EQ(port, ":b:c");
}
