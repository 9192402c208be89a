// What the driver's libcurl requests trust and how much of a reply they read, against
// the simulator: certificates that are right in one name field and wrong in the other
// on every channel (information page, device login, enterprise server, configuration
// export), a CA outside the trust store that the process's default paths name, and
// replies whose body never ends.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver_env.h"
#include "driver/halvex_models.h"

using driver_test::SimEnvironment;
using halvex_test::DevSim;

namespace {

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

// Certificate variants of the simulator and whether an IP peer must accept them.
struct Variant {
    const char* name;
    bool accepted;
};
const Variant kVariants[] = {
    {"trusted", true},
    {"san_right_cn_other", true},    // the common name is ignored beside a SAN
    {"san_other_cn_right", false},   // ... also when only it names the peer
    {"dns_san", false},              // an address matches only an IP entry
    {"cn_only", false},              // no IP entry at all
    {"wildcard", false},             // "*.0.0.10" is no address
    {"mismatch", false},
    {"untrusted", false},
};

// How one channel is driven: the entity whose certificate changes, the extra faults
// that let the requests before it through, the path that reaches the entity only over
// an accepted connection, and the request itself (true when it succeeded).
struct Channel {
    const char* name;
    const char* entity;
    bool server;
    const char* extraFaults;  // JSON members added to the certificate fault, or ""
    const char* path;
    bool (*run)();
};

bool InfoPage() {
    CHalvexAnalytic device(1, "admin", "secret", 8443, "127.0.0.10");
    CurlHandleGuard handle;
    int id = -1;
    bool registered = false;
    std::string server;
    return device.ReadInfoPage(handle.get(), &id, &server, &registered) == 0;
}

bool DeviceLogin() {
    CHalvexAnalytic device(2, "admin", "secret", 8443, "127.0.0.10");
    CurlHandleGuard handle;
    LoginOutcome out = device.RunLoginSequence(handle.get());
    const bool ok = out.result == 0 && out.cookies != nullptr;
    device.Logout(out.cookies.get(), false);
    return ok;
}

bool ServerToken() {
    CHalvexAnalytic device(3, "admin", "zrq-pass", 0, "127.0.0.11");
    CurlHandleGuard handle;
    LoginOutcome out = device.RunLoginSequence(handle.get());
    const bool ok = out.result == 0 && out.cookies != nullptr;
    device.Logout(out.cookies.get(), false);
    return ok;
}

bool ConfigExport() {
    CHalvexAnalytic device(4, "admin", "secret", 8443, "127.0.0.10");
    std::vector<char> buffer(4096);
    int size = -1;
    char hash[64] = "";
    return device.GetConfiguration(buffer.data(), static_cast<unsigned>(buffer.size()), &size, nullptr, hash,
                                   sizeof hash) == 0;
}

const Channel kChannels[] = {
    {"information_page", "cam1", false, "", "/info", &InfoPage},
    // The page comes over plain HTTP, so the login is the first TLS request.
    {"device_login", "cam1", false, R"(, "info": "http_only")", "/device/time", &DeviceLogin},
    {"enterprise_server", "zrq", true, "", "/Halvex/securityToken", &ServerToken},
    {"config_export", "cam1", false, "", "/setup/dynamic.cgi", &ConfigExport},
};

void ClearAll() {
    auto* sim = SimEnvironment::sim();
    sim->ClearFaults("cam1");
    sim->ClearFaults("enc1");
    sim->ClearFaults("zrq", true);
}

// A CA directory as OpenSSL looks it up: the certificate under "<subject hash>.0".
bool MakeHashedCaDir(const std::string& caFile, const std::string& dir) {
    FILE* f = std::fopen(caFile.c_str(), "r");
    if (f == nullptr) return false;
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (cert == nullptr) return false;
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
    X509_free(cert);
    mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/" + name) << DevSim::ReadFile(caFile);
    return true;
}

}  // namespace

TEST(TlsPeer, EveryChannelMatchesThePeerAddressOnlyInAnIpEntry) {
    REQUIRE_SIM();
    auto* sim = SimEnvironment::sim();
    for (const Channel& channel : kChannels) {
        for (const Variant& variant : kVariants) {
            SCOPED_TRACE(std::string(channel.name) + " / " + variant.name);
            ClearAll();
            ASSERT_TRUE(sim->SetFaults(channel.entity,
                                       std::string(R"({"certificate": ")") + variant.name + "\"" +
                                           channel.extraFaults + "}",
                                       channel.server));
            const long since = sim->LastLogSeq();
            EXPECT_EQ(channel.run(), variant.accepted);
            // A refused peer never sees the request (nor a credential or cookie).
            const auto reached = sim->Log(channel.entity, {{"path", channel.path}}, since);
            EXPECT_EQ(!reached.empty(), variant.accepted);
        }
    }
    ClearAll();
}

// OpenSSL's default paths honour SSL_CERT_FILE and SSL_CERT_DIR, and Debian's libcurl
// has a CA directory of its own: none of them adds trust beside the configured store.
TEST(TlsPeer, OnlyTheConfiguredStoreIsTrusted) {
    REQUIRE_SIM();
    auto* sim = SimEnvironment::sim();
    ClearAll();
    ASSERT_TRUE(sim->SetFaults("cam1", R"({"certificate": "untrusted"})"));
    const std::string rogueCa = sim->workdir() + "/pki/rogue-ca.pem";
    ASSERT_TRUE(!DevSim::ReadFile(rogueCa).empty()) << rogueCa;
    setenv("SSL_CERT_FILE", rogueCa.c_str(), 1);
    setenv("SSL_CERT_DIR", (sim->workdir() + "/pki").c_str(), 1);
    EXPECT_FALSE(InfoPage());

    // libcurl's built-in CA directory, here holding the rogue CA (a mount namespace of a
    // child process binds a directory with it over the built-in one): a plain handle
    // with only a CA file trusts the device through it; the driver's requests do not.
    const char* builtIn = nullptr;
    CurlHandleGuard probe;
    if (curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &builtIn) == CURLE_OK && builtIn != nullptr && *builtIn) {
        const std::string caPath = builtIn;
        const std::string rogueDir = sim->workdir() + "/rogue-dir";
        ASSERT_TRUE(MakeHashedCaDir(rogueCa, rogueDir));
        const std::string caFile = sim->ca_file();
        GTEST_FLAG_SET(death_test_style, "fast");
        EXPECT_EXIT(
            {
                if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    mount(rogueDir.c_str(), caPath.c_str(), nullptr, MS_BIND, nullptr) != 0)
                    std::_Exit(3);
                CurlHandleGuard plain;
                curl_easy_setopt(plain.get(), CURLOPT_URL, "https://127.0.0.10:8443/info");
                curl_easy_setopt(plain.get(), CURLOPT_CAINFO, caFile.c_str());
                curl_easy_setopt(plain.get(), CURLOPT_WRITEFUNCTION, &CurlAppendToString);
                curl_easy_setopt(plain.get(), CURLOPT_WRITEDATA, static_cast<std::string*>(nullptr));
                if (curl_easy_perform(plain.get()) != CURLE_OK) std::_Exit(4);  // the directory is in effect
                std::_Exit(InfoPage() ? 5 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    ClearAll();
    EXPECT_TRUE(InfoPage());
}

TEST(TlsPeer, ATrustStoreThatCannotBeReadFailsTheRequests) {
    REQUIRE_SIM();
    ClearAll();
    const std::string conf = SimEnvironment::sim()->workdir() + "/missing-store.conf";
    std::ofstream(conf) << "trust_store = " << SimEnvironment::sim()->workdir() << "/no-such-store.pem\n";
    const char* previous = std::getenv("HALVEX_PLUGIN_CONFIG");
    const std::string restore = previous ? previous : "";
    setenv("HALVEX_PLUGIN_CONFIG", conf.c_str(), 1);
    LoadInstallationSettings();
    CurlHandleGuard handle;
    CurlBody body;
    CurlPrepare(handle.get(), "https://127.0.0.10:8443/info", &body, kInfoPageTimeouts);
    EXPECT_EQ(curl_easy_perform(handle.get()), CURLE_SSL_CACERT_BADFILE);
    EXPECT_FALSE(InfoPage());
    setenv("HALVEX_PLUGIN_CONFIG", restore.c_str(), 1);
    LoadInstallationSettings();
    EXPECT_TRUE(InfoPage());
}

namespace {

// Reads the information page of `device` (one HTTPS request on a new handle).
bool ReadPage(CHalvexAnalytic& device) {
    CurlHandleGuard handle;
    int id = -1;
    bool registered = false;
    std::string server;
    return device.ReadInfoPage(handle.get(), &id, &server, &registered) == 0;
}

// Makes `file` the trust store in force (empty: back to the environment's settings).
void UseTrustStore(const std::string& file) {
    static const std::string original = std::getenv("HALVEX_PLUGIN_CONFIG");
    const std::string conf = SimEnvironment::sim()->workdir() + "/other-store.conf";
    if (!file.empty()) std::ofstream(conf) << "trust_store = " << file << "\n";
    setenv("HALVEX_PLUGIN_CONFIG", file.empty() ? original.c_str() : conf.c_str(), 1);
    LoadInstallationSettings();
}

}  // namespace

// A device's libcurl requests resume the TLS sessions of its earlier ones when the device
// lets them; another device object (of the same device, even) starts with none, and a
// change of the trust store starts afresh: verified again under the new store, and
// refused under one without the device's CA although a session would still resume.
TEST(TlsSessions, ResumedWithinOneDeviceAndItsTrustStoreOnly) {
    REQUIRE_SIM();
    auto* sim = SimEnvironment::sim();
    ClearAll();
    const bool resuming = sim->ResumesTlsSessions();
    const std::string copy = sim->workdir() + "/ca-copy.pem";
    std::ofstream(copy) << DevSim::ReadFile(sim->ca_file());
    CHalvexAnalytic a(11, "admin", "secret", 8443, "127.0.0.10");
    CHalvexAnalytic b(12, "admin", "secret", 8443, "127.0.0.10");
    const long since = sim->LastLogSeq();
    EXPECT_TRUE(ReadPage(a));
    EXPECT_TRUE(ReadPage(a));
    EXPECT_TRUE(ReadPage(b));
    UseTrustStore(copy);
    EXPECT_TRUE(ReadPage(a));
    EXPECT_TRUE(ReadPage(a));
    UseTrustStore("/etc/ssl/certs/ca-certificates.crt");
    EXPECT_FALSE(ReadPage(a));
    UseTrustStore("");
    EXPECT_TRUE(ReadPage(a));
    std::vector<bool> resumed;
    for (const std::string& e : sim->Log("cam1", {{"path", "/info"}}, since))
        resumed.push_back(DevSim::JsonField(e, "tls_resumed") == "true");
    EXPECT_EQ(resumed, (std::vector<bool>{false, resuming, false, false, resuming, false}));
}

namespace {

// A reply of one request whose body never ends.
struct EndlessCase {
    const char* name;
    const char* entity;
    bool server;
    const char* path;
    const char* extraFaults;
    bool (*run)();
};

const EndlessCase kEndless[] = {
    {"information_page", "cam1", false, "/info", "", &InfoPage},
    {"device_time", "cam1", false, "/device/time", "", &DeviceLogin},
    {"server_token", "zrq", true, "/Halvex/securityToken", "", &ServerToken},
    {"server_page", "zrq", true, "/Halvex/info", "", &ServerToken},
    {"config_export", "cam1", false, "/setup/dynamic.cgi", "", &ConfigExport},
};

}  // namespace

// The request fails as soon as the body passes its bound, whether the reply announces
// a huge length or none; the device gets to send little more than the bound.
TEST(ReplyBounds, AnEndlessBodyFailsTheRequestWithoutReadingOn) {
    REQUIRE_SIM();
    auto* sim = SimEnvironment::sim();
    for (const EndlessCase& c : kEndless) {
        for (const char* mode : {"stream", "length"}) {
            SCOPED_TRACE(std::string(c.name) + " / " + mode);
            ClearAll();
            ASSERT_TRUE(sim->SetFaults(c.entity,
                                       std::string(R"({"endless_body": {")") + c.path + "\": \"" + mode + "\"}" +
                                           c.extraFaults + "}",
                                       c.server));
            const long since = sim->LastLogSeq();
            EXPECT_FALSE(c.run());
            const auto sent = sim->WaitForLog(c.entity, {{"endless_body", c.path}}, 1, std::chrono::seconds(40),
                                              since);
            ASSERT_EQ(sent.size(), 1u);
            // The bound is 1 MB; socket buffers hold a few MB more at most.
            EXPECT_LT(std::stoll(DevSim::JsonField(sent[0], "sent")), 32LL << 20);
        }
    }
    ClearAll();
}
