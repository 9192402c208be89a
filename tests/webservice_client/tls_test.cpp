// The proxy over HTTPS against the device simulator on loopback (run in a network
// namespace of its own): verified TLS with the trust store handed in, certificate
// failures, the session cookie, faults, HTTP errors, stalls and the force-close of a
// blocked long poll.
#include "support/devsim_fixture.h"
#include "webservice/DeviceServiceSoapProxy.h"
#include "webservice/client/ws_transport.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using halvex_test::DevSim;
using Clock = std::chrono::steady_clock;

const char kScenario[] = R"({
  "devices": [{
    "name": "cam1", "address": "127.0.0.10", "model": "Camera",
    "signalling_port": 8443, "https_port": 443, "stream_port": 8081, "http_port": 80,
    "users": {"admin": "secret"}, "identity": "off", "max_wait_s": 20,
    "channels": [{"id": "video.1", "name": "Front", "state": "online", "ptz_dome_id": "dome.1",
                  "video": [{"encoder_id": "enc.1", "codec": "h264", "resolution_hint": 4,
                             "width": 1280, "height": 720, "fps": 25}],
                  "sectors": [{"id": "sector.1", "name": "main"}]}],
    "audio_outputs": [{"id": "speaker.1", "name": "Door"}],
    "alarm_sources": [{"id": "motion.1", "type": "analytic.motion", "name": "Motion", "state": "off"}],
    "switches": [{"id": "relay.1", "name": "Opener", "state": "off"}]
  }]
})";

const char kEndpoint[] = "https://127.0.0.10/device_ws/";

size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// Logs in on the device's own login request and returns the session value.
std::string login(const DevSim& sim) {
    CURL* c = curl_easy_init();
    std::string headers, body;
    curl_easy_setopt(c, CURLOPT_URL, "https://127.0.0.10/device/time");
    curl_easy_setopt(c, CURLOPT_USERPWD, "admin:secret");
    curl_easy_setopt(c, CURLOPT_CAINFO, sim.ca_file().c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK) return "";
    size_t p = headers.find("HXSESSION=");
    if (p == std::string::npos) return "";
    p += 10;
    return headers.substr(p, headers.find_first_of(";\r\n", p) - p);
}

// Hands `ca_file` to a proxy as its trust store.
void use_trust_store(DeviceServiceSoapProxy& proxy, const std::string& ca_file) {
    ASSERT_EQ(halvex_ws::SetTlsSettings(proxy.soap, halvex_ws::TlsSettings{ca_file}), SOAP_OK);
}

const char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";

class WsClientTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!DevSim::InNetworkNamespace()) return;
        curl_global_init(CURL_GLOBAL_DEFAULT);
        sim_ = new DevSim;
        if (!sim_->Start(kScenario)) {
            start_error_ = sim_->error();
            delete sim_;
            sim_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override {
        if (!DevSim::InNetworkNamespace()) GTEST_SKIP() << "needs the network namespace of netns-run";
        ASSERT_NE(sim_, nullptr) << start_error_;
        sim_->ClearFaults("cam1");
        use_trust_store(proxy_, sim_->ca_file());
        session_ = login(*sim_);
        ASSERT_FALSE(session_.empty());
        proxy_.soap_endpoint = kEndpoint;
        proxy_.soap->recv_timeout = 8;
        proxy_.soap->send_timeout = 8;
        proxy_.soap->connect_timeout = 5;
        hand_over_session(session_);
        since_ = sim_->LastLogSeq();
    }
    void TearDown() override { proxy_.destroy(); }

    void hand_over_session(const std::string& value) {
        std::string text = "HXSESSION=" + value + "; expires=0; path=device_ws;domain=127.0.0.10; ";
        soap_getcookies(proxy_.soap, text.c_str());
    }
    int get_time(long long* ticks = nullptr) {
        _ns1__GetTime q;
        _ns1__GetTimeResponse r;
        int e = proxy_.GetTime(&q, &r);
        if (ticks) *ticks = r.GetTimeResult ? r.GetTimeResult->ticks : -1;
        proxy_.destroy();
        return e;
    }
    std::vector<std::string> soap_log(const char* op) { return sim_->Log("cam1", {{"soap_op", op}}, since_); }
    // Per call of `op` since the test began: whether the device resumed its TLS session.
    std::vector<bool> resumed(const char* op) {
        std::vector<bool> out;
        for (const auto& e : soap_log(op)) out.push_back(DevSim::JsonField(e, "tls_resumed") == "true");
        return out;
    }
    // A proxy like proxy_ (same endpoint, session cookie and trust store).
    void set_up_like_proxy(DeviceServiceSoapProxy& other) {
        use_trust_store(other, sim_->ca_file());
        other.soap_endpoint = kEndpoint;
        other.soap->connect_timeout = 5;
        soap_getcookies(other.soap, ("HXSESSION=" + session_ + "; expires=0; path=device_ws;domain=127.0.0.10; ").c_str());
    }

    static DevSim* sim_;
    static std::string start_error_;
    DeviceServiceSoapProxy proxy_;
    std::string session_;
    long since_ = 0;
};

DevSim* WsClientTls::sim_ = nullptr;
std::string WsClientTls::start_error_;

TEST_F(WsClientTls, VerifiedCallsWithTheSessionOneConnectionEach) {
    long long ticks = 0;
    ASSERT_EQ(get_time(&ticks), SOAP_OK) << proxy_.soap_fault_string();
    EXPECT_GT(ticks, 1600000000LL * 1000000);
    SSL_CTX* ctx = proxy_.soap->ctx;
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(get_time(), SOAP_OK);
    EXPECT_EQ(proxy_.soap->ctx, ctx);  // the verifying TLS context is built once, not per call
    auto log = soap_log("GetTime");
    ASSERT_EQ(log.size(), 2u);
    std::set<std::string> peers;
    for (const auto& e : log) {
        EXPECT_EQ(DevSim::JsonField(e, "tls"), "true") << e;
        EXPECT_EQ(DevSim::JsonField(e, "session_ok"), "true") << e;
        EXPECT_EQ(DevSim::JsonField(e, "status"), "200") << e;
        EXPECT_NE(e.find("\"Connection\": \"close\""), std::string::npos) << e;
        EXPECT_NE(e.find("urn:halvex:device_wsGetTime"), std::string::npos) << e;
        EXPECT_NE(e.find("HXSESSION"), std::string::npos) << e;
        EXPECT_EQ(e.find("Transfer-Encoding"), std::string::npos) << e;
        peers.insert(DevSim::JsonField(e, "peer"));
    }
    EXPECT_EQ(peers.size(), 2u);  // a new connection for every call
}

TEST_F(WsClientTls, DriverOperationsAgainstTheDevice) {
    _ns1__GetAllChannelDetails q;
    _ns1__GetAllChannelDetailsResponse r;
    ASSERT_EQ(proxy_.GetAllChannelDetails(&q, &r), SOAP_OK);
    ASSERT_NE(r.GetAllChannelDetailsResult, nullptr);
    ASSERT_EQ(r.GetAllChannelDetailsResult->ChannelDetails.size(), 1u);
    EXPECT_EQ(r.GetAllChannelDetailsResult->ChannelDetails[0]->id, "video.1");
    proxy_.destroy();

    _ns1__SetSwitchState s;
    s.switchId = "relay.1";
    s.setState = ns1__SwitchSetState__on;
    _ns1__SetSwitchStateResponse sr;
    ASSERT_EQ(proxy_.SetSwitchState(&s, &sr), SOAP_OK);
    proxy_.destroy();
    EXPECT_NE(sim_->DeviceSnapshot("cam1").find("relay.1"), std::string::npos);

    _ns1__Subscribe sub;
    ns1__ArrayOfString prefixes;
    prefixes.string = {"alarm", "switch", "system.confighash"};
    sub.eventPrefixes = &prefixes;
    sub.timeoutSeconds = 60.0;
    _ns1__SubscribeResponse subr;
    ASSERT_EQ(proxy_.Subscribe(&sub, &subr), SOAP_OK);
    std::string id = subr.SubscribeResult;
    proxy_.destroy();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(sim_->QueueEvent("cam1", "alarm.state", "motion.1", "on"));
    _ns1__GetWaitingEvents w;
    w.subscriptionId = id;
    w.timeoutSeconds = 5;
    _ns1__GetWaitingEventsResponse wr;
    ASSERT_EQ(proxy_.GetWaitingEvents(&w, &wr), SOAP_OK);
    ASSERT_NE(wr.GetWaitingEventsResult, nullptr);
    bool seen = false;
    for (auto* e : wr.GetWaitingEventsResult->Event) seen |= e->name == "alarm.state" && e->source == "motion.1";
    EXPECT_TRUE(seen);
}

TEST_F(WsClientTls, WithoutASessionTheDeviceAnswers401) {
    soap_getcookies(proxy_.soap, "HXSESSION=expired; expires=0; path=device_ws;domain=127.0.0.10; ");
    EXPECT_EQ(get_time(), 401);
}

TEST_F(WsClientTls, UntrustedAndMismatchedCertificatesFail) {
    for (const char* variant : {"untrusted", "mismatch"}) {
        ASSERT_TRUE(sim_->SetFaults("cam1", std::string(R"({"certificate": ")") + variant + "\"}"));
        EXPECT_EQ(get_time(), SOAP_SSL_ERROR) << variant;
        ASSERT_TRUE(sim_->SetFaults("cam1", R"({"certificate": "trusted"})"));
        EXPECT_EQ(get_time(), SOAP_OK) << variant << ": the trusted certificate again";
    }
    EXPECT_EQ(soap_log("GetTime").size(), 2u);  // only the trusted calls reached the service
}

// Certificates right in one name field and wrong in the other: the peer 127.0.0.10
// matches only an IP entry of the subjectAltName, and the common name counts for nothing
// beside one. A refused peer never sees the request (nor the session cookie).
TEST_F(WsClientTls, ThePeerAddressMatchesOnlyAnIpEntry) {
    const struct {
        const char* variant;
        bool accepted;
    } cases[] = {
        {"san_right_cn_other", true}, {"san_other_cn_right", false}, {"dns_san", false},
        {"cn_only", false},           {"wildcard", false},           {"mismatch", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(sim_->SetFaults("cam1", std::string(R"({"certificate": ")") + c.variant + "\"}"));
        const long before = sim_->LastLogSeq();
        EXPECT_EQ(get_time(), c.accepted ? SOAP_OK : SOAP_SSL_ERROR) << c.variant;
        EXPECT_EQ(sim_->Log("cam1", {{"soap_op", "GetTime"}}, before).size(), c.accepted ? 1u : 0u) << c.variant;
    }
}

// OpenSSL's default paths honour SSL_CERT_FILE: pointed at the CA of the device's
// certificate, they still add no trust beside the configured store.
TEST_F(WsClientTls, OnlyTheConfiguredStoreIsTrusted) {
    ASSERT_TRUE(sim_->SetFaults("cam1", R"({"certificate": "untrusted"})"));
    const std::string rogue = sim_->workdir() + "/pki/rogue-ca.pem";
    ASSERT_TRUE(std::ifstream(rogue).good()) << rogue;
    setenv("SSL_CERT_FILE", rogue.c_str(), 1);
    DeviceServiceSoapProxy fresh;
    use_trust_store(fresh, sim_->ca_file());
    fresh.soap_endpoint = kEndpoint;
    fresh.soap->connect_timeout = 5;
    _ns1__GetTime q;
    _ns1__GetTimeResponse r;
    EXPECT_EQ(fresh.GetTime(&q, &r), SOAP_SSL_ERROR);
    EXPECT_EQ(get_time(), SOAP_SSL_ERROR);
    unsetenv("SSL_CERT_FILE");
}

// Every context shares the one parsed store of a file; a store that cannot be read
// fails the call with a TLS error and says why.
TEST_F(WsClientTls, ContextsShareOneStoreAndAnUnreadableStoreFails) {
    ASSERT_EQ(get_time(), SOAP_OK);
    DeviceServiceSoapProxy other;
    use_trust_store(other, sim_->ca_file());
    other.soap_endpoint = kEndpoint;
    _ns1__GetTime q;
    _ns1__GetTimeResponse r;
    soap_getcookies(other.soap, ("HXSESSION=" + session_ + "; expires=0; path=device_ws;domain=127.0.0.10; ").c_str());
    ASSERT_EQ(other.GetTime(&q, &r), SOAP_OK);
    ASSERT_NE(proxy_.soap->ctx, other.soap->ctx);
    EXPECT_EQ(SSL_CTX_get_cert_store(proxy_.soap->ctx), SSL_CTX_get_cert_store(other.soap->ctx));
    other.destroy();

    use_trust_store(proxy_, sim_->workdir() + "/no-such-store.pem");
    EXPECT_EQ(get_time(), SOAP_SSL_ERROR);
    EXPECT_EQ(soap_log("GetTime").size(), 2u);
    use_trust_store(proxy_, sim_->ca_file());
    EXPECT_EQ(get_time(), SOAP_OK);
}

TEST_F(WsClientTls, VerificationCannotBeTurnedOff) {
    ASSERT_TRUE(sim_->SetFaults("cam1", R"({"certificate": "untrusted"})"));
    // Whatever the context was told, a call verifies the peer again.
    ASSERT_EQ(soap_ssl_client_context(proxy_.soap, SOAP_SSL_NO_AUTHENTICATION, nullptr, nullptr, nullptr, nullptr,
                                      nullptr),
              SOAP_OK);
    EXPECT_EQ(get_time(), SOAP_SSL_ERROR);
    proxy_.soap->ssl_flags = SOAP_SSL_NO_AUTHENTICATION | SOAP_SSL_SKIP_HOST_CHECK;
    EXPECT_EQ(get_time(), SOAP_SSL_ERROR);
    EXPECT_EQ(soap_log("GetTime").size(), 0u);
}

TEST_F(WsClientTls, TrustStoreWithoutTheDevicesCaFails) {
    // A proxy that was handed no trust store trusts the system's bundle only.
    DeviceServiceSoapProxy fresh;
    fresh.soap_endpoint = kEndpoint;
    fresh.soap->connect_timeout = 5;
    _ns1__GetTime q;
    _ns1__GetTimeResponse r;
    EXPECT_EQ(fresh.GetTime(&q, &r), SOAP_SSL_ERROR);
    fresh.destroy();
    use_trust_store(fresh, sim_->ca_file());
    EXPECT_EQ(fresh.GetTime(&q, &r), 401);  // trusted now; it has no session
    fresh.destroy();
    // The trust store changes for a running proxy too.
    use_trust_store(proxy_, kSystemBundle);
    EXPECT_EQ(get_time(), SOAP_SSL_ERROR);
    use_trust_store(proxy_, sim_->ca_file());
    EXPECT_EQ(get_time(), SOAP_OK);
}

// A device that resumes sessions (the simulator by default) resumes the context's saved
// session only under the trust store it was verified under: once the store changes, the
// device is verified afresh, so a store without its CA refuses it and another store
// with its CA verifies it again before the session is resumed once more.
TEST_F(WsClientTls, ASessionResumesOnlyUnderTheTrustStoreItWasVerifiedUnder) {
    const bool resuming = sim_->ResumesTlsSessions();
    ASSERT_EQ(get_time(), SOAP_OK);
    ASSERT_EQ(get_time(), SOAP_OK);
    use_trust_store(proxy_, kSystemBundle);
    EXPECT_EQ(get_time(), SOAP_SSL_ERROR);
    const std::string copy = sim_->workdir() + "/ca-copy.pem";
    std::ofstream(copy) << DevSim::ReadFile(sim_->ca_file());
    use_trust_store(proxy_, sim_->ca_file());
    ASSERT_EQ(get_time(), SOAP_OK);
    use_trust_store(proxy_, copy);
    ASSERT_EQ(get_time(), SOAP_OK);
    ASSERT_EQ(get_time(), SOAP_OK);
    EXPECT_EQ(resumed("GetTime"), (std::vector<bool>{false, resuming, false, false, resuming}));
}

// A session saved by one context (one device's proxy) is never offered by another, even
// to the same host and port under the same store.
TEST_F(WsClientTls, ASessionOfAnotherContextIsNotOffered) {
    ASSERT_EQ(get_time(), SOAP_OK);
    ASSERT_NE(proxy_.soap->session, nullptr);
    DeviceServiceSoapProxy other;
    set_up_like_proxy(other);
    SSL_SESSION_up_ref(proxy_.soap->session);
    other.soap->session = proxy_.soap->session;
    std::strcpy(other.soap->session_host, proxy_.soap->session_host);
    other.soap->session_port = proxy_.soap->session_port;
    _ns1__GetTime q;
    _ns1__GetTimeResponse r;
    ASSERT_EQ(other.GetTime(&q, &r), SOAP_OK);
    other.destroy();
    EXPECT_EQ(resumed("GetTime"), (std::vector<bool>{false, false}));
}

TEST_F(WsClientTls, OnlyTheTrustStoreHandedInIsTrusted) {
    // The system's default paths name the device's CA, the proxy's trust store does not.
    const char* old_file = std::getenv("SSL_CERT_FILE");
    const std::string saved = old_file ? old_file : "";
    setenv("SSL_CERT_FILE", sim_->ca_file().c_str(), 1);
    use_trust_store(proxy_, kSystemBundle);
    EXPECT_EQ(get_time(), SOAP_SSL_ERROR);
    if (old_file) {
        setenv("SSL_CERT_FILE", saved.c_str(), 1);
    } else {
        unsetenv("SSL_CERT_FILE");
    }
}

TEST_F(WsClientTls, FaultsAndHttpErrorsOfTheDevice) {
    ASSERT_TRUE(sim_->SetFaults("cam1", R"({"soap": {"GetTime": "fault"}})"));
    _ns1__GetTime q;
    _ns1__GetTimeResponse r;
    EXPECT_NE(proxy_.GetTime(&q, &r), SOAP_OK);
    ASSERT_NE(proxy_.soap_fault_string(), nullptr);
    EXPECT_STRNE(proxy_.soap_fault_string(), "");
    proxy_.destroy();
    for (const char* kind : {"http500", "malformed", "drop", "no_result"}) {
        ASSERT_TRUE(sim_->SetFaults("cam1", std::string(R"({"soap": {"GetTime": ")") + kind + "\"}}"));
        long long ticks = 0;
        int e = get_time(&ticks);
        if (std::string(kind) == "no_result") {
            EXPECT_EQ(e, SOAP_OK) << kind;  // a reply without its result is no failure
            EXPECT_EQ(ticks, -1) << kind;
        } else {
            EXPECT_NE(e, SOAP_OK) << kind;
        }
    }
}

TEST_F(WsClientTls, StalledDeviceTimesOut) {
    ASSERT_TRUE(sim_->SetFaults("cam1", R"({"soap": {"GetTime": "hang"}})"));
    proxy_.soap->recv_timeout = 1;
    auto t0 = Clock::now();
    EXPECT_NE(get_time(), SOAP_OK);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_GE(s, 0.9);
    EXPECT_LT(s, 4.0);
}

TEST_F(WsClientTls, ForceCloseEndsABlockedLongPollWithinASecond) {
    ASSERT_TRUE(sim_->SetFaults("cam1", R"({"events_never_answer": true})"));
    _ns1__Subscribe sub;
    ns1__ArrayOfString prefixes;
    prefixes.string = {"alarm"};
    sub.eventPrefixes = &prefixes;
    sub.timeoutSeconds = 60.0;
    _ns1__SubscribeResponse subr;
    ASSERT_EQ(proxy_.Subscribe(&sub, &subr), SOAP_OK);
    std::string id = subr.SubscribeResult;
    proxy_.destroy();
    proxy_.soap->recv_timeout = 60;
    std::atomic<int> result{-1};
    std::atomic<bool> done{false};
    Clock::time_point ended;
    std::thread poll([&] {
        _ns1__GetWaitingEvents w;
        w.subscriptionId = id;
        w.timeoutSeconds = 30;
        _ns1__GetWaitingEventsResponse wr;
        result = proxy_.GetWaitingEvents(&w, &wr);
        ended = Clock::now();
        done = true;
    });
    // The device holds the poll (it logs a request once it is answered).
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(done.load());
    auto t0 = Clock::now();
    EXPECT_EQ(proxy_.soap_force_close_socket(), 0);
    poll.join();
    EXPECT_NE(result.load(), SOAP_OK);
    EXPECT_LT(std::chrono::duration<double>(ended - t0).count(), 1.0);
    proxy_.destroy();
    sim_->ClearFaults("cam1");
    EXPECT_EQ(get_time(), SOAP_OK);  // and the proxy goes on working
}

// A TLS peer that completes the handshake with the device's certificate and then
// resets the connection while the request is still being written: the TLS layer's
// own writes to the dead socket must not raise SIGPIPE.
TEST_F(WsClientTls, PeerThatDropsDuringATlsWriteRaisesNoSigpipe) {
    struct sigaction old = {}, dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old);  // a SIGPIPE would end the test program
    const std::string pki = sim_->workdir() + "/pki/srv-127.0.0.10";
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, (pki + ".pem").c_str(), SSL_FILETYPE_PEM), 1) << pki;
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, (pki + ".key").c_str(), SSL_FILETYPE_PEM), 1);
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(9443);
    inet_pton(AF_INET, "127.0.0.10", &a.sin_addr);
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(lfd, 4), 0);
    const int rounds = 3;
    std::thread peer([&] {
        for (int i = 0; i < rounds; ++i) {
            int fd = accept(lfd, nullptr, nullptr);
            if (fd < 0) return;
            SSL* ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                char buf[4096];
                SSL_read(ssl, buf, sizeof buf);  // the start of the request
            }
            // Our side closes (the client's socket half-closes), then the unread rest
            // resets the connection: the client's next writes fail with EPIPE.
            shutdown(fd, SHUT_WR);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            SSL_free(ssl);
            close(fd);
        }
    });
    proxy_.soap_endpoint = "https://127.0.0.10:9443/device_ws/";
    std::vector<unsigned char> data(8 << 20, 0x5a);
    _ns1__SetClientObject q;
    q.id = "big";
    q.data.__ptr = data.data();
    q.data.__size = static_cast<int>(data.size());
    _ns1__SetClientObjectResponse r;
    for (int i = 0; i < rounds; ++i) {
        EXPECT_NE(proxy_.SetClientObject(&q, &r), SOAP_OK);
        proxy_.destroy();
    }
    peer.join();
    close(lfd);
    SSL_CTX_free(ctx);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
