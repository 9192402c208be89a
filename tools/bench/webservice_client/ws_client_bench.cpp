// Cost of web-service calls through DeviceServiceSoapProxy:
//  - BM_GetTimeHttps: GetTime over HTTPS on loopback against the device simulator
//    (new connection and TLS handshake per call, as in production); needs the network
//    namespace of tools/devsim/netns-run and is skipped outside it;
//  - BM_GetTimeHttpLoopback: the same call over plain HTTP to a scripted loopback peer
//    (the cost without TLS);
//  - BM_ReadWaitingEvents1000: the proxy's receive half (HTTP, envelope, response
//    reader, end of call, destroy) on a 1,000-event GetWaitingEvents reply held in memory.
// CPU time is this process's (the peers' work is not counted).
#include "loopback_peer.h"
#include "support/devsim_fixture.h"
#include "webservice/DeviceServiceSoapProxy.h"
#include "webservice/client/ws_call.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// The address and HTTPS port here have to agree with the URL in `login` and with the endpoint and
// cookie domain in BM_GetTimeHttps.
const char kScenario[] = R"({"devices": [{"name": "cam1", "address": "127.0.0.10", "model": "Camera",
  "signalling_port": 8443, "https_port": 443, "stream_port": 8081, "http_port": 80,
  "users": {"admin": "secret"}, "identity": "off"}]})";

// libcurl may deliver data in several pieces, so each is appended to the string passed as `out`.
// Returning anything other than size * n would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// Fetches a page with the user's credentials and returns the session value from the response
// headers, or an empty string on failure. The body is collected only because libcurl would
// otherwise print it to stdout.
std::string login(const std::string& ca) {
    CURL* c = curl_easy_init();
    std::string headers, body;
    curl_easy_setopt(c, CURLOPT_URL, "https://127.0.0.10/device/time");
    curl_easy_setopt(c, CURLOPT_USERPWD, "admin:secret");
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    size_t p = headers.find("HXSESSION=");
    // An HTTP error status still yields CURLE_OK here, so a refused login shows up as a missing
    // cookie.
    if (rc != CURLE_OK || p == std::string::npos) return "";
    // Skips the 10 characters of the cookie name and its equals sign. The value ends at the first
    // semicolon or line end: "HXSESSION=abc; path=/" gives "abc".
    p += 10;
    return headers.substr(p, headers.find_first_of(";\r\n", p) - p);
}

// The measured loop: one GetTime call per iteration, failures counted.
void TimeGetTimeCalls(benchmark::State& state, DeviceServiceSoapProxy& proxy) {
    long failures = 0;
    for (auto _ : state) {
        _ns1__GetTime q;
        _ns1__GetTimeResponse r;
        // A nonzero return is an error, and so is a reply without a result. Failed calls stay in
        // the timing, so the figures describe GetTime only when `failures` is 0.
        if (proxy.GetTime(&q, &r) || !r.GetTimeResult) ++failures;
        // Clears what the call left in the proxy's context, so that memory does not build up over
        // the iterations; `r` must not be read after this.
        proxy.destroy();
    }
    // kIsRate divides by the elapsed time, which is wall time because both users of this loop
    // register with UseRealTime.
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failures"] = static_cast<double>(failures);
}

void BM_GetTimeHttps(benchmark::State& state) {
    if (!halvex_test::DevSim::InNetworkNamespace()) {
        state.SkipWithError("needs tools/devsim/netns-run");
        return;
    }
    // One simulator serves repeated calls of this function and lives until the process exits. A
    // failed start resets the pointer, so a later call tries again; the error text is read before
    // that reset.
    static std::unique_ptr<halvex_test::DevSim> sim;
    if (!sim) {
        sim.reset(new halvex_test::DevSim);
        if (!sim->Start(kScenario)) {
            state.SkipWithError(("simulator: " + sim->error()).c_str());
            sim.reset();
            return;
        }
    }
    std::string session = login(sim->ca_file());
    if (session.empty()) {
        state.SkipWithError("login failed");
        return;
    }
    DeviceServiceSoapProxy proxy;
    proxy.soap_endpoint = "https://127.0.0.10/device_ws/";
    proxy.soap->recv_timeout = proxy.soap->send_timeout = 8;
    proxy.soap->connect_timeout = 5;
    // Puts the session into the proxy's cookie store in the form of a Set-Cookie value, so that
    // the timed calls need no login of their own.
    std::string cookie = "HXSESSION=" + session + "; expires=0; path=device_ws;domain=127.0.0.10; ";
    soap_getcookies(proxy.soap, cookie.c_str());
    halvex_ws::SetTlsSettings(proxy.soap, halvex_ws::TlsSettings{sim->ca_file()});
    TimeGetTimeCalls(state, proxy);
}
// Part of each call is spent waiting for the peer, so wall time decides the iteration count. The
// CPU figure covers all threads of this process, not just the benchmark's.
BENCHMARK(BM_GetTimeHttps)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_GetTimeHttpLoopback(benchmark::State& state) {
    wsc_test::LoopbackPeer peer;
    wsc_test::PeerReply reply;
    reply.raw = wsc_test::LoopbackPeer::SoapResponse(
        "<ns1:GetTimeResponse><ns1:GetTimeResult><ns1:tm>2026-12-26T09:00:00Z</ns1:tm>"
        "<ns1:ticks>1798275600000000</ns1:ticks></ns1:GetTimeResult></ns1:GetTimeResponse>");
    peer.SetFallback(reply);
    // soap_endpoint keeps a bare pointer, so the URL needs a named string that is declared before
    // the proxy and outlives it.
    std::string url = peer.url();
    DeviceServiceSoapProxy proxy;
    proxy.soap_endpoint = url.c_str();
    TimeGetTimeCalls(state, proxy);
}
BENCHMARK(BM_GetTimeHttpLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();

// Builds a reply with `n` events that differ in id, ticks, value and source. Event 17, for
// example, has ticks 1798275600000017, value "on" and source "motion.1"; `tm` is the same in all
// of them.
std::string events_reply(int n) {
    std::string body = "<ns1:GetWaitingEventsResponse><ns1:GetWaitingEventsResult>";
    for (int i = 0; i < n; ++i) {
        body += "<ns1:Event><ns1:timestamp><ns1:tm>2026-12-26T09:00:00Z</ns1:tm><ns1:ticks>" +
                std::to_string(1798275600000000LL + i) +
                "</ns1:ticks></ns1:timestamp><ns1:id>" + std::to_string(i) +
                "</ns1:id><ns1:type>notify</ns1:type><ns1:name>alarm.state</ns1:name>"
                "<ns1:value xsi:type=\"ns1:GenericString\"><ns1:value>" +
                std::string(i % 2 ? "on" : "off") + "</ns1:value></ns1:value><ns1:source>motion." +
                std::to_string(i % 16) + "</ns1:source><ns1:info/></ns1:Event>";
    }
    body += "</ns1:GetWaitingEventsResult></ns1:GetWaitingEventsResponse>";
    return wsc_test::LoopbackPeer::SoapResponse(body);
}

void BM_ReadWaitingEvents1000(benchmark::State& state) {
    const std::string reply = events_reply(1000);
    DeviceServiceSoapProxy proxy;
    const char* endpoint = "http://127.0.0.1/device_ws/";
    size_t events = 0;
    for (auto _ : state) {
        // Reading uses up the stream, so each iteration needs a new one; its copy of the reply is
        // part of the measured time.
        std::istringstream in(reply);
        proxy.soap->is = &in;
        _ns1__GetWaitingEventsResponse r;
        {
            // The inner scope destroys `call` before the events are counted and the proxy is
            // cleared.
            halvex_ws::Call call(proxy.soap, proxy.soap_endpoint, endpoint, nullptr, "GetWaitingEvents");
            if (call.begin()) state.SkipWithError("begin");
            // Defaults come before the read, so that a missing result leaves a null pointer, which
            // the sum below counts as 0 events.
            r.soap_default(proxy.soap);
            if (call.begin_receive()) state.SkipWithError("receive");
            r.soap_get(proxy.soap, "ns1:GetWaitingEventsResponse", nullptr);
            if (call.finish()) state.SkipWithError("read");
        }
        // The count has to be taken before destroy(), which frees the event list.
        events += r.GetWaitingEventsResult ? r.GetWaitingEventsResult->Event.size() : 0;
        proxy.destroy();
        // `in` ends with the iteration, so the context must drop its pointer to it.
        proxy.soap->is = nullptr;
    }
    // Should come out at 1000; a lower value means that some replies were not read in full.
    state.counters["events_per_doc"] = static_cast<double>(events) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(reply.size()) * state.iterations());
}
BENCHMARK(BM_ReadWaitingEvents1000)->Unit(benchmark::kMicrosecond);

}  // namespace

// A hand-written main lets libcurl's global setup run before the first benchmark and its cleanup
// after the last. Initialize removes the flags it knows from argv, so whatever is left is reported
// as an error.
int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
