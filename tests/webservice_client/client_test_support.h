// Helpers of the client tests: a proxy pointed at a loopback peer, and the parts of a
// recorded request.
#pragma once

#include "loopback_peer.h"
#include "webservice/DeviceServiceSoapProxy.h"

#include <string>

namespace wsc_test {

// The text between <SOAP-ENV:Body> and </SOAP-ENV:Body> ("<none>" when absent).
std::string BodyContent(const std::string& envelope);

// A proxy whose endpoint is the peer, with short time-outs.
struct PeerProxy {
    LoopbackPeer peer;
    DeviceServiceSoapProxy proxy;
    std::string endpoint;
    PeerProxy();
    // The Body content of the last request the peer recorded.
    std::string LastBody();
};

}  // namespace wsc_test
