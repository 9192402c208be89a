// A fault in place of the reply, as a device sends one with HTTP 500: the envelope, the
// SOAP 1.1 and 1.2 fault forms and their detail, read through the proxy's fault reader;
// the input is the HTTP body.
#include "soap_reply_harness.h"

using namespace fuzz_soap;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReplyProxy reply(data, size, 500);
    _ns1__GetTime request;
    _ns1__GetTimeResponse response;
    reply.proxy.GetTime(&request, &response);
    UseFault(reply.proxy);
    return 0;
}
