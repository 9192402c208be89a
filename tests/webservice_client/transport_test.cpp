// The proxy's transport over plain HTTP on loopback: one connection per call, the
// session cookie on every call, time-outs, a peer that drops the connection while
// we write (no SIGPIPE), and the force-close of a blocked call from another thread.
#include "client_test_support.h"
#include "webservice/client/ws_transport.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using wsc_test::LoopbackPeer;
using wsc_test::PeerProxy;
using wsc_test::PeerReply;
using Clock = std::chrono::steady_clock;

int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

int get_time(DeviceServiceSoapProxy& proxy) {
    _ns1__GetTime q;
    _ns1__GetTimeResponse r;
    int e = proxy.GetTime(&q, &r);
    proxy.destroy();
    return e;
}

TEST(WsClientTransport, OneConnectionPerCallAndNothingLeaks) {
    PeerProxy p;
    get_time(p.proxy);  // first call sets up what the runtime keeps for the context
    int before = open_descriptors();
    for (int i = 0; i < 5; ++i) {
        p.peer.PushSoap("<ns1:GetTimeResponse><ns1:GetTimeResult><ns1:ticks>1</ns1:ticks></ns1:GetTimeResult>"
                        "</ns1:GetTimeResponse>");
        EXPECT_EQ(get_time(p.proxy), SOAP_OK);
        EXPECT_EQ(halvex_ws::GuardedSocket(p.proxy.soap), -1);  // closed when the call returned
        EXPECT_FALSE(soap_valid_socket(p.proxy.soap->socket));
    }
    EXPECT_EQ(p.peer.connections(), 6u);
    for (const auto& r : p.peer.requests()) EXPECT_EQ(r.header("Connection"), "close");
    // The peer (a thread of this process) closes its end just after it answered.
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (open_descriptors() != before && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(open_descriptors(), before);
}

std::string session_cookie(const wsc_test::PeerRequest& r) {
    std::string cookie = r.header("Cookie");
    if (cookie.find("HXSESSION", 1) != std::string::npos) return "more than one: " + cookie;
    return cookie.substr(0, cookie.find(';'));
}

TEST(WsClientTransport, SessionCookieOnEveryCallAndReplacedByANewSession) {
    PeerProxy p;
    soap_getcookies(p.proxy.soap, "HXSESSION=abc123; expires=1700000000; path=device_ws;domain=127.0.0.1; ");
    for (int i = 0; i < 2; ++i) {
        p.peer.PushSoap("<ns1:GetTimeResponse/>");
        ASSERT_EQ(get_time(p.proxy), SOAP_OK);
    }
    // The driver hands a new session over (a new login): it replaces the old one.
    soap_getcookies(p.proxy.soap, "HXSESSION=ghi789; expires=0; path=device_ws;domain=127.0.0.1; ");
    p.peer.PushSoap("<ns1:GetTimeResponse/>");
    ASSERT_EQ(get_time(p.proxy), SOAP_OK);
    auto r = p.peer.requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(session_cookie(r[0]), "HXSESSION=abc123");
    EXPECT_EQ(session_cookie(r[1]), "HXSESSION=abc123");
    EXPECT_EQ(session_cookie(r[2]), "HXSESSION=ghi789");
    EXPECT_NE(r[0].header("Cookie").find("$Path=\"/device_ws\""), std::string::npos) << r[0].header("Cookie");
}

TEST(WsClientTransport, SessionCookieReplacedByTheDevice) {
    PeerProxy p;
    soap_getcookies(p.proxy.soap, "HXSESSION=abc123; expires=1700000000; path=device_ws;domain=127.0.0.1; ");
    PeerReply renew;
    renew.raw = LoopbackPeer::SoapResponse("<ns1:GetTimeResponse/>", 200,
                                           "Set-Cookie: HXSESSION=def456; path=/device_ws; domain=127.0.0.1\r\n");
    p.peer.Push(renew);
    ASSERT_EQ(get_time(p.proxy), SOAP_OK);
    p.peer.PushSoap("<ns1:GetTimeResponse/>");
    ASSERT_EQ(get_time(p.proxy), SOAP_OK);
    auto r = p.peer.requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(session_cookie(r[0]), "HXSESSION=abc123");
    EXPECT_EQ(session_cookie(r[1]), "HXSESSION=def456");
}

TEST(WsClientTransport, ReceiveTimeoutEndsAStalledCall) {
    PeerProxy p;
    PeerReply stall;
    stall.hold = true;
    p.peer.Push(stall);
    p.proxy.soap->recv_timeout = 1;
    auto t0 = Clock::now();
    EXPECT_NE(get_time(p.proxy), SOAP_OK);
    double s = seconds_since(t0);
    EXPECT_GE(s, 0.9);
    EXPECT_LT(s, 3.0);
}

TEST(WsClientTransport, ReceiveTimeoutCountsSilenceNotTheWholeReply) {
    PeerProxy p;
    PeerReply slow;
    slow.stall_ms = 600;  // answers within the time-out
    slow.raw = LoopbackPeer::SoapResponse("<ns1:GetTimeResponse/>");
    p.peer.Push(slow);
    p.proxy.soap->recv_timeout = 2;
    EXPECT_EQ(get_time(p.proxy), SOAP_OK);
}

TEST(WsClientTransport, ConnectTimeoutIsHonoured) {
    DeviceServiceSoapProxy proxy;
    proxy.soap->connect_timeout = 1;
    // A non-routable address: the connect either hangs until the time-out or fails at once.
    proxy.soap_endpoint = "http://10.255.255.1:9/device_ws/";
    auto t0 = Clock::now();
    EXPECT_NE(get_time(proxy), SOAP_OK);
    EXPECT_LT(seconds_since(t0), 3.0);
}

TEST(WsClientTransport, PeerThatDropsWhileWeWriteRaisesNoSigpipe) {
    struct sigaction old = {}, dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old);  // a SIGPIPE would end the test program
    PeerProxy p;
    for (int i = 0; i < 3; ++i) {
        PeerReply drop;
        drop.fin_then_reset = true;
        p.peer.Push(drop);
    }
    _ns1__SetClientObject q;
    std::vector<unsigned char> data(8 << 20, 0x5a);
    q.id = "big";
    q.data.__ptr = data.data();
    q.data.__size = static_cast<int>(data.size());
    _ns1__SetClientObjectResponse r;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(p.proxy.SetClientObject(&q, &r), SOAP_OK);
        p.proxy.destroy();
    }
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    sigaction(SIGPIPE, &old, nullptr);
}

TEST(WsClientTransport, ForceCloseWakesABlockedCallAtOnce) {
    PeerProxy p;
    PeerReply hold;
    hold.hold = true;
    p.peer.Push(hold);
    p.proxy.soap->recv_timeout = 30;
    std::atomic<int> result{-1};
    std::atomic<bool> done{false};
    Clock::time_point ended;
    std::thread caller([&] {
        _ns1__GetWaitingEvents q;
        q.subscriptionId = "sub-1";
        q.timeoutSeconds = 30;
        _ns1__GetWaitingEventsResponse r;
        result = p.proxy.GetWaitingEvents(&q, &r);
        ended = Clock::now();
        done = true;
    });
    ASSERT_TRUE(p.peer.WaitRequests(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_FALSE(done.load());
    auto t0 = Clock::now();
    EXPECT_EQ(p.proxy.soap_force_close_socket(), 0);
    caller.join();
    EXPECT_NE(result.load(), SOAP_OK);
    EXPECT_LT(std::chrono::duration<double>(ended - t0).count(), 1.0);
    // The call's own thread closed the connection; a second force-close finds nothing.
    EXPECT_EQ(halvex_ws::GuardedSocket(p.proxy.soap), -1);
    EXPECT_EQ(p.proxy.soap_force_close_socket(), 0);
    p.proxy.destroy();
    // The proxy works normally afterwards.
    p.peer.PushSoap("<ns1:GetTimeResponse/>");
    EXPECT_EQ(get_time(p.proxy), SOAP_OK);
}

// A peer that takes the connection and never answers the TLS handshake: the call is
// blocked inside the engine's connect, and the force-close still ends it at once.
TEST(WsClientTransport, ForceCloseEndsAStalledTlsHandshake) {
    PeerProxy p;
    PeerReply silent;
    silent.hold = true;  // reads the client's hello and never answers
    p.peer.Push(silent);
    std::string https = "https://127.0.0.1:" + std::to_string(p.peer.port()) + "/device_ws/";
    p.proxy.soap_endpoint = https.c_str();
    p.proxy.soap->connect_timeout = 20;
    p.proxy.soap->recv_timeout = 20;
    p.proxy.soap->send_timeout = 20;
    std::atomic<int> result{-1};
    std::atomic<bool> done{false};
    Clock::time_point ended;
    std::thread caller([&] {
        result = get_time(p.proxy);
        ended = Clock::now();
        done = true;
    });
    // The connection comes once the client's TLS context is ready (slow in the sanitizer
    // builds on a busy machine); then the hello is out and the call waits for the answer.
    const auto connectBy = Clock::now() + std::chrono::seconds(10);
    while (p.peer.connections() == 0 && Clock::now() < connectBy) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_FALSE(done.load()) << "the call should hang in the handshake; result " << result.load();
    EXPECT_EQ(p.peer.connections(), 1u);
    auto t0 = Clock::now();
    EXPECT_EQ(p.proxy.soap_force_close_socket(), 0);
    caller.join();
    EXPECT_NE(result.load(), SOAP_OK);
    EXPECT_LT(std::chrono::duration<double>(ended - t0).count(), 1.0);
    EXPECT_EQ(halvex_ws::GuardedSocket(p.proxy.soap), -1);
}

// Force-closes hammer a proxy whose calls open and close connections all the time,
// while other threads open descriptors of their own: no call hangs, and no descriptor
// of another thread is ever shut down (its socket pair keeps working).
TEST(WsClientTransport, ForceCloseNeverTouchesAnotherThreadsDescriptor) {
    PeerProxy p;
    PeerReply quick;
    quick.raw = LoopbackPeer::SoapResponse("<ns1:GetTimeResponse/>");
    p.peer.SetFallback(quick);
    std::atomic<bool> stop{false};
    std::atomic<int> broken{0};
    std::thread closer([&] {
        while (!stop.load()) {
            p.proxy.soap_force_close_socket();
            std::this_thread::yield();
        }
    });
    std::thread other([&] {
        while (!stop.load()) {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv)) continue;
            char c = 'x';
            if (send(sv[0], &c, 1, MSG_NOSIGNAL) != 1 || recv(sv[1], &c, 1, 0) != 1) ++broken;
            close(sv[0]);
            close(sv[1]);
        }
    });
    auto t0 = Clock::now();
    for (int i = 0; i < 200 && seconds_since(t0) < 10; ++i) get_time(p.proxy);
    stop = true;
    closer.join();
    other.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_LT(seconds_since(t0), 15.0);
}

// A force-close that comes after its call has ended (a stop that was late) finds the
// call's descriptor unpublished: a connection that has taken the same number since is
// left alone.
TEST(WsClientTransport, LateForceCloseSparesTheConnectionThatReusedTheNumber) {
    PeerProxy p;
    PeerReply hold;
    hold.hold = true;
    p.peer.Push(hold);
    p.proxy.soap->recv_timeout = 30;
    std::thread caller([&] { get_time(p.proxy); });
    ASSERT_TRUE(p.peer.WaitRequests(1));
    const int callFd = halvex_ws::GuardedSocket(p.proxy.soap);
    ASSERT_GE(callFd, 0);
    EXPECT_EQ(p.proxy.soap_force_close_socket(), 0);
    caller.join();
    // The lowest free number is taken first: one of the next few descriptors gets the call's.
    std::vector<std::array<int, 2>> pairs;
    int reused = -1;
    for (int i = 0; i < 16 && reused < 0; ++i) {
        std::array<int, 2> sv{};
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv.data()), 0);
        pairs.push_back(sv);
        if (sv[0] == callFd || sv[1] == callFd) reused = static_cast<int>(pairs.size()) - 1;
    }
    if (reused >= 0) {
        EXPECT_EQ(halvex_ws::GuardedSocket(p.proxy.soap), -1);
        EXPECT_EQ(p.proxy.soap_force_close_socket(), 0);
        const std::array<int, 2>& sv = pairs[static_cast<size_t>(reused)];
        char c = 'x';
        EXPECT_EQ(send(sv[0], &c, 1, MSG_NOSIGNAL), 1);
        EXPECT_EQ(recv(sv[1], &c, 1, 0), 1);
        EXPECT_EQ(send(sv[1], &c, 1, MSG_NOSIGNAL), 1);
        EXPECT_EQ(recv(sv[0], &c, 1, 0), 1);
    }
    for (const auto& sv : pairs) {
        close(sv[0]);
        close(sv[1]);
    }
    if (reused < 0) GTEST_SKIP() << "another thread took the call's descriptor number";
}

}  // namespace

namespace {

// A hostile reply cannot fill the host's memory: the message and every string are bounded.
TEST(WsClientTransport, OversizeRepliesFail) {
    {
        SCOPED_TRACE("message");
        PeerProxy p;
        PeerReply reply;
        reply.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 34000000\r\n\r\n" +
                    std::string(34u << 20, ' ');  // blanks before any element, beyond the message bound
        p.peer.Push(reply);
        EXPECT_NE(get_time(p.proxy), SOAP_OK);
    }
    {
        SCOPED_TRACE("string");
        PeerProxy p;
        p.peer.PushSoap("<ns1:GetConfigHashResponse><ns1:GetConfigHashResult>" + std::string(2u << 20, 'a') +
                        "</ns1:GetConfigHashResult></ns1:GetConfigHashResponse>");
        _ns1__GetConfigHash q;
        _ns1__GetConfigHashResponse r;
        EXPECT_NE(p.proxy.GetConfigHash(&q, &r), SOAP_OK);
        p.proxy.destroy();
    }
}

}  // namespace
