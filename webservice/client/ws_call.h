// The steps of one web-service call, shared by every operation of the proxy.
//
//   Call call(soap, proxy.soap_endpoint, endpoint, action, default_action);
//   if (call.begin()) return call.result();          // endpoint, action, reset
//   soap_serialize___ns1__Op(soap, &body);           // reference walk
//   if (call.send(write_body, &body)) return call.result();  // count, connect, send
//   if (!response) return call.close();
//   response->soap_default(soap);
//   if (call.begin_receive()) return call.result();  // HTTP, envelope, header, body
//   response->soap_get(soap, "ns1:OpResponse", nullptr);
//   return call.finish();                            // fault or end; close
//
// One connection per call (no keep-alive); the connection is always closed when the
// call returns. While the object lives, SIGPIPE is blocked for the calling thread and
// the context's socket guard knows that a call is in progress (ForceClose).
#pragma once

#include "webservice/client/ws_transport.h"

#include <stdsoap2.h>

namespace halvex_ws {

class Call {
public:
    // `endpoint_field` is the proxy's soap_endpoint: a non-null `endpoint` is stored in
    // it; when it is still null the built-in default endpoint is stored. A null
    // `action` gives `default_action` (the service namespace followed by the name).
    Call(struct soap* soap, const char*& endpoint_field, const char* endpoint, const char* action,
         const char* default_action);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Each step returns 0 to go on, else the call's result (also in result()).
    int begin();
    int send(int (*write_body)(struct soap*, const void*), const void* body);
    int close();
    int begin_receive();
    int finish();

    int result() const { return result_; }

private:
    int fail(int error);

    struct soap* soap_;
    const char*& endpoint_field_;
    const char* endpoint_;
    const char* action_;
    SigpipeBlock sigpipe_;
    int result_ = SOAP_OK;
};

}  // namespace halvex_ws
