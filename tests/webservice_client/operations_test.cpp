// Every one of the 94 proxy operations, in the client's order: the default request
// goes out as its own element with the operation's SOAPAction, and the bare response
// element reads back. The short form goes through the virtual full form.
#include "client_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using wsc_test::PeerProxy;

std::string first_element(const std::string& body) {
    size_t e = body.find_first_of(">/");
    return body.substr(0, e == std::string::npos ? body.size() : e);
}

// One operation: the default request goes out with its SOAPAction, the response reads back.
// A function of its own per operation keeps the test's translation unit quick to compile.
template <class Request, class Response, class Call>
void CheckOperation(PeerProxy& p, int k, const std::string& name, Call call) {
    SCOPED_TRACE(name);
    p.peer.PushSoap("<ns1:" + name + "Response><ns1:unknown>1</ns1:unknown></ns1:" + name + "Response>");
    Request q;
    Response r;
    EXPECT_EQ(call(p.proxy, &q, &r), SOAP_OK);
    auto reqs = p.peer.requests();
    ASSERT_EQ(reqs.size(), static_cast<size_t>(k) + 1);
    EXPECT_EQ(reqs.back().header("SOAPAction"), "\"urn:halvex:device_ws" + name + "\"");
    std::string body = wsc_test::BodyContent(reqs.back().body);
    EXPECT_EQ(first_element(body), "<ns1:" + name);
    const std::string end = "</ns1:" + name + ">";
    ASSERT_GE(body.size(), end.size());
    EXPECT_EQ(body.substr(body.size() - end.size()), end);
    EXPECT_EQ(r.soap, p.proxy.soap); /* reset by the proxy with its context */
    p.proxy.destroy();
}

TEST(WsClientOperations, EveryOperationSendsItsRequestAndReadsItsResponse) {
    PeerProxy p;
    int count = 0;
#define X(K, NAME)                                                                              \
    CheckOperation<_ns1__##NAME, _ns1__##NAME##Response>(                                        \
        p, K, #NAME, [](DeviceServiceSoapProxy& proxy, _ns1__##NAME* q, _ns1__##NAME##Response* r) { \
            return proxy.NAME(q, r);                                                             \
        });                                                                                      \
    ++count;
    HALVEX_WS_OPERATIONS(X)
#undef X
    EXPECT_EQ(count, 94);
    EXPECT_EQ(p.peer.connections(), 94u);  // one connection per call
}

// A class that overrides the full form also changes the short form.
class CountingProxy : public DeviceServiceSoapProxy {
public:
    int full_calls = 0;
    const char* last_endpoint = "unset";
    const char* last_action = "unset";
    int GetTime(const char* endpoint, const char* action, _ns1__GetTime*, _ns1__GetTimeResponse*) override {
        ++full_calls;
        last_endpoint = endpoint;
        last_action = action;
        return 77;
    }
    using DeviceServiceSoapProxy::GetTime;
};

TEST(WsClientOperations, ShortFormCallsTheFullFormThroughTheVirtualTable) {
    CountingProxy proxy;
    DeviceServiceSoapProxy& base = proxy;
    _ns1__GetTime q;
    _ns1__GetTimeResponse r;
    EXPECT_EQ(base.GetTime(&q, &r), 77);
    EXPECT_EQ(proxy.full_calls, 1);
    EXPECT_EQ(proxy.last_endpoint, nullptr);
    EXPECT_EQ(proxy.last_action, nullptr);
}

TEST(WsClientOperations, ConstructionAndReset) {
    DeviceServiceSoapProxy proxy;
    ASSERT_NE(proxy.soap, nullptr);
    EXPECT_TRUE(proxy.soap_own);
    EXPECT_EQ(proxy.soap_endpoint, nullptr);
    EXPECT_EQ(proxy.soap->imode & SOAP_C_UTFSTRING, SOAP_C_UTFSTRING);
    EXPECT_EQ(proxy.soap->omode & SOAP_C_UTFSTRING, SOAP_C_UTFSTRING);
    EXPECT_EQ(proxy.soap->omode & (SOAP_IO_KEEPALIVE | SOAP_IO_CHUNK | SOAP_IO_STORE | SOAP_XML_NIL), 0);
    EXPECT_EQ(proxy.soap->imode & SOAP_XML_STRICT, 0);
    EXPECT_EQ(proxy.soap->socket_flags, MSG_NOSIGNAL);
    EXPECT_EQ(proxy.soap_force_close_socket(), 0);  // idle: nothing to close
    EXPECT_EQ(proxy.soap_header(), nullptr);
    proxy.reset();
    EXPECT_EQ(proxy.soap->imode, 0);
    EXPECT_EQ(proxy.soap_endpoint, nullptr);
    // The transport settings survive a reset.
    EXPECT_EQ(proxy.soap->socket_flags, MSG_NOSIGNAL);
    EXPECT_EQ(proxy.soap_force_close_socket(), 0);
}

}  // namespace
