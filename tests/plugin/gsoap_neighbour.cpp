// Another gSOAP user in the host's process, as a generated gSOAP client is: its own
// namespace table and its own definitions of the hooks that the shared runtime looks up
// in the process (`namespaces`, soap_*element, the header and fault functions). Its
// table binds other prefixes to other URIs than the plug-in's. Every hook counts its
// calls and keeps the name of the last one, so a test sees whether the plug-in's SOAP
// calls ever reach this module's tables.
//
// Built as a module (loaded RTLD_GLOBAL before the plug-in) and linked into an
// executable that exports its symbols (-rdynamic).
#include <stdsoap2.h>

#include <atomic>

#define NEIGHBOUR_EXPORT __attribute__((visibility("default")))

NEIGHBOUR_EXPORT SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/", nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://schemas.xmlsoap.org/soap/encoding/", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"inv", "urn:example:neighbour:inventory", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

namespace {

std::atomic<int> g_calls{0};
std::atomic<const char*> g_last{""};
thread_local const char* t_slot = nullptr;

const char** Counted(const char* name) {
    g_last = name;
    ++g_calls;
    t_slot = nullptr;
    return &t_slot;
}

}  // namespace

extern "C" {
NEIGHBOUR_EXPORT void* soap_getelement(struct soap*, const char*, int*) {
    Counted("soap_getelement");
    return nullptr;
}
NEIGHBOUR_EXPORT int soap_putelement(struct soap*, const void*, const char*, int, int) {
    Counted("soap_putelement");
    return SOAP_OK;
}
NEIGHBOUR_EXPORT void soap_markelement(struct soap*, const void*, int) { Counted("soap_markelement"); }
NEIGHBOUR_EXPORT void* soap_dupelement(struct soap*, const void*, int) {
    Counted("soap_dupelement");
    return nullptr;
}
NEIGHBOUR_EXPORT void soap_delelement(const void*, int) { Counted("soap_delelement"); }

// How many times this module's hooks were called, and the name of the last one.
NEIGHBOUR_EXPORT int halvex_neighbour_hook_calls(const char** last) {
    if (last != nullptr) *last = g_last.load();
    return g_calls.load();
}

// Whether a context this module makes gets this module's table from the runtime.
NEIGHBOUR_EXPORT int halvex_neighbour_gets_own_table() {
    struct soap* soap = soap_new();
    if (soap == nullptr) return 0;
    const int own = soap->namespaces == namespaces;
    soap_free(soap);
    return own;
}
}

NEIGHBOUR_EXPORT int soap_getheader(struct soap*) {
    Counted("soap_getheader");
    return SOAP_OK;
}
NEIGHBOUR_EXPORT int soap_putheader(struct soap*) {
    Counted("soap_putheader");
    return SOAP_OK;
}
NEIGHBOUR_EXPORT void soap_serializeheader(struct soap*) { Counted("soap_serializeheader"); }
NEIGHBOUR_EXPORT int soap_getfault(struct soap*) {
    Counted("soap_getfault");
    return SOAP_NO_TAG;
}
NEIGHBOUR_EXPORT int soap_putfault(struct soap*) {
    Counted("soap_putfault");
    return SOAP_OK;
}
NEIGHBOUR_EXPORT void soap_serializefault(struct soap*) { Counted("soap_serializefault"); }
NEIGHBOUR_EXPORT const char** soap_faultcode(struct soap*) { return Counted("soap_faultcode"); }
NEIGHBOUR_EXPORT const char** soap_faultsubcode(struct soap*) { return Counted("soap_faultsubcode"); }
NEIGHBOUR_EXPORT const char** soap_faultstring(struct soap*) { return Counted("soap_faultstring"); }
NEIGHBOUR_EXPORT const char** soap_faultdetail(struct soap*) { return Counted("soap_faultdetail"); }
NEIGHBOUR_EXPORT const char* soap_fault_string(struct soap*) { return *Counted("soap_fault_string"); }
NEIGHBOUR_EXPORT const char* soap_fault_subcode(struct soap*) { return *Counted("soap_fault_subcode"); }
NEIGHBOUR_EXPORT const char* soap_fault_detail(struct soap*) { return *Counted("soap_fault_detail"); }
