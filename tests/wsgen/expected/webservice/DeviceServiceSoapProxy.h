// Generated from the device_ws schema by webservice/gen/client_proxy.py. Do not edit.
// DeviceServiceSoapProxy: the client of the device web service device_ws.
#pragma once

#include "webservice/device_ws_types.h"

#include <cstdio>
#include <ostream>

// Built-in endpoint of a proxy whose endpoint was never set.
#define HALVEX_WS_DEFAULT_ENDPOINT "https://localhost/device_ws/"

class DeviceServiceSoapProxy {
public:
    struct soap* soap;          // the engine context, created by the constructor
    bool soap_own;              // true: the proxy releases the context
    const char* soap_endpoint;  // endpoint of the next call (not owned)

    // A new context in UTF-8 string mode.
    DeviceServiceSoapProxy();
    DeviceServiceSoapProxy(const DeviceServiceSoapProxy&) = delete;
    DeviceServiceSoapProxy& operator=(const DeviceServiceSoapProxy&) = delete;

    virtual ~DeviceServiceSoapProxy();
    // Sets the input and output modes, clears soap_endpoint, installs the namespace
    // table, the transport guard and the TLS settings.
    virtual void DeviceServiceSoapProxy_init(soap_mode imode, soap_mode omode);
    // Releases everything the context allocated for replies (objects, then data).
    virtual void destroy();
    // destroy(), then a fresh context with the runtime's default modes.
    virtual void reset();
    virtual void soap_noheader();
    virtual ::SOAP_ENV__Header* soap_header();
    virtual ::SOAP_ENV__Fault* soap_fault();
    virtual const char* soap_fault_string();
    virtual const char* soap_fault_detail();
    // The runtime's end-of-call close; returns the context's error code.
    virtual int soap_close_socket();
    // May be called from another thread while a call is blocked on the network: shuts
    // the call's connection down so that the call fails at once. The calling thread
    // never closes the descriptor (the call's own thread does), so a descriptor number
    // is never closed twice nor shut down after it was reused. Returns the result of
    // the shutdown, or 0 when no connection is open.
    virtual int soap_force_close_socket();
    virtual void soap_print_fault(FILE* fd);
    virtual void soap_stream_fault(std::ostream& os);
    virtual char* soap_sprint_fault(char* buf, size_t len);

    // The operations, in the client's order. Full form: endpoint (NULL keeps
    // soap_endpoint), SOAPAction (NULL: the service namespace followed by the
    // operation name), request, response (NULL: the reply is not read). Short
    // form: the full form with endpoint and action NULL. 0 or the engine's error.
    virtual int Draw(const char* soap_endpoint_url, const char* soap_action, _ns1__Draw* request, _ns1__DrawResponse* response);
    virtual int Draw(_ns1__Draw* request, _ns1__DrawResponse* response) {
        return this->Draw(nullptr, nullptr, request, response);
    }
};
