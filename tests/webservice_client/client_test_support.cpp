/*
 * Connects a client proxy to a local test peer and extracts the Body of the last request it
 * received.
 */
#include "client_test_support.h"

namespace wsc_test {

std::string BodyContent(const std::string& envelope) {
    const std::string open = "<SOAP-ENV:Body>", close = "</SOAP-ENV:Body>";
    // First opening and last closing tag, so nested text can't cut the content short.
    size_t b = envelope.find(open);
    size_t e = envelope.rfind(close);
    if (b == std::string::npos || e == std::string::npos || e < b) return "<none>";
    return envelope.substr(b + open.size(), e - b - open.size());
}

PeerProxy::PeerProxy() : endpoint(peer.url()) {
    // The proxy gets a bare pointer, so `endpoint` must stay unchanged.
    proxy.soap_endpoint = endpoint.c_str();
    proxy.soap->recv_timeout = 5;
    proxy.soap->send_timeout = 5;
    proxy.soap->connect_timeout = 5;
}

std::string PeerProxy::LastBody() {
    auto r = peer.requests();
    return r.empty() ? "<no request>" : BodyContent(r.back().body);
}

}  // namespace wsc_test
