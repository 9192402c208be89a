// DeviceServiceSoapProxy: construction, modes and the base operations. The operation
// methods are generated (DeviceServiceSoapProxy.cpp in the build tree).
#include "webservice/DeviceServiceSoapProxy.h"

#include "webservice/client/ws_transport.h"

namespace {
// Far above any real reply (a 64-channel tree is about 120 KB, 1,000 events about 330 KB).
constexpr ULONG64 kMaxReplyBytes = 32ULL << 20;
constexpr long kMaxStringBytes = 1L << 20;
}  // namespace

DeviceServiceSoapProxy::DeviceServiceSoapProxy() : soap(soap_new()), soap_own(true), soap_endpoint(nullptr) {
    if (soap) DeviceServiceSoapProxy::DeviceServiceSoapProxy_init(SOAP_C_UTFSTRING, SOAP_C_UTFSTRING);
}

DeviceServiceSoapProxy::~DeviceServiceSoapProxy() {
    if (soap && soap_own) {
        DeviceServiceSoapProxy::destroy();
        soap_free(soap);  // soap_done, then the context itself
    }
    soap = nullptr;
}

void DeviceServiceSoapProxy::DeviceServiceSoapProxy_init(soap_mode imode, soap_mode omode) {
    soap_imode(soap, imode);
    soap_omode(soap, omode);
    soap_endpoint = nullptr;
    soap_set_namespaces(soap, namespaces);
    // A device's reply is untrusted: bound the whole message and every string in it
    // (lists are bounded by maxoccurs), so a hostile reply fails instead of filling memory.
    soap->recv_maxlength = kMaxReplyBytes;
    soap->maxlength = kMaxStringBytes;
    // Guard, MSG_NOSIGNAL; every "https" call then applies the verifying TLS settings.
    (void)halvex_ws::InstallTransport(soap);
}

void DeviceServiceSoapProxy::destroy() {
    soap_destroy(soap);
    soap_end(soap);
}

void DeviceServiceSoapProxy::reset() {
    destroy();
    soap_done(soap);
    soap_initialize(soap);
    DeviceServiceSoapProxy_init(0, 0);
}

void DeviceServiceSoapProxy::soap_noheader() { soap->header = nullptr; }

::SOAP_ENV__Header* DeviceServiceSoapProxy::soap_header() { return soap->header; }

::SOAP_ENV__Fault* DeviceServiceSoapProxy::soap_fault() { return soap->fault; }

const char* DeviceServiceSoapProxy::soap_fault_string() { return ::soap_fault_string(soap); }

const char* DeviceServiceSoapProxy::soap_fault_detail() { return ::soap_fault_detail(soap); }

int DeviceServiceSoapProxy::soap_close_socket() { return soap_closesock(soap); }

int DeviceServiceSoapProxy::soap_force_close_socket() { return halvex_ws::ForceClose(soap); }

void DeviceServiceSoapProxy::soap_print_fault(FILE* fd) { ::soap_print_fault(soap, fd); }

void DeviceServiceSoapProxy::soap_stream_fault(std::ostream& os) { ::soap_stream_fault(soap, os); }

char* DeviceServiceSoapProxy::soap_sprint_fault(char* buf, size_t len) { return ::soap_sprint_fault(soap, buf, len); }
