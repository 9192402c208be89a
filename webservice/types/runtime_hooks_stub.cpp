// Placeholder for the symbols the SOAP runtime resolves in its host module,
// until the generated type dispatch provides them.
#include <stdsoap2.h>

// C linkage keeps the plain name that the engine links against, and default visibility exports it
// even when the host module is built with hidden symbols.
#define HALVEX_SOAP_HOOK extern "C" __attribute__((visibility("default")))

extern "C" {
__attribute__((visibility("default"))) SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {nullptr, nullptr, nullptr, nullptr}};
}

// Refuses every element: the error is set along with the null, so a caller can tell refusal from
// an empty result.
HALVEX_SOAP_HOOK void* soap_getelement(struct soap* soap, const char*, int*) { soap->error = SOAP_TAG_MISMATCH; return nullptr; }
// Reports success with nothing written, whatever the type id.
HALVEX_SOAP_HOOK int soap_putelement(struct soap*, const void*, const char*, int, int) { return SOAP_OK; }
HALVEX_SOAP_HOOK void soap_markelement(struct soap*, const void*, int) {}
HALVEX_SOAP_HOOK void* soap_dupelement(struct soap*, const void*, int) { return nullptr; }
HALVEX_SOAP_HOOK void soap_delelement(const void*, int) {}

// Sets visibility only; linkage follows any earlier declaration in stdsoap2.h.
#define HOOK __attribute__((visibility("default")))
HOOK int soap_putheader(struct soap*) { return SOAP_OK; }
HOOK int soap_getheader(struct soap*) { return SOAP_OK; }
HOOK void soap_serializeheader(struct soap*) {}
HOOK int soap_putfault(struct soap*) { return SOAP_OK; }
HOOK int soap_getfault(struct soap*) { return SOAP_OK; }
HOOK void soap_serializefault(struct soap*) {}
HOOK const char** soap_faultcode(struct soap*) { return nullptr; }
HOOK const char** soap_faultsubcode(struct soap*) { return nullptr; }
HOOK const char** soap_faultstring(struct soap*) { return nullptr; }
HOOK const char** soap_faultdetail(struct soap*) { return nullptr; }
HOOK const char* soap_fault_string(struct soap*) { return nullptr; }
HOOK const char* soap_fault_subcode(struct soap*) { return nullptr; }
HOOK const char* soap_fault_detail(struct soap*) { return nullptr; }
