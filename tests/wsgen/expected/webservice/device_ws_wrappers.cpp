// Generated from the device_ws schema by webservice/gen/wsgen.py. Do not edit.
#include "webservice/device_ws_types.h"

#include <new>

// ---- PointerTo_ns1__Draw (422) ----
int soap_out_PointerTo_ns1__Draw(struct soap* soap, const char* tag, int id, _ns1__Draw* const* a, const char* type) {
    id = soap_element_id(soap, tag, id, *a, nullptr, 0, type, SOAP_TYPE__ns1__Draw, nullptr);
    if (id < 0) return soap->error;
    return (*a)->soap_out(soap, tag, id, type);
}

_ns1__Draw** soap_in_PointerTo_ns1__Draw(struct soap* soap, const char* tag, _ns1__Draw** a, const char* type) {
    (void)type;
    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;
    if (!a && !(a = static_cast<_ns1__Draw**>(soap_malloc(soap, sizeof(_ns1__Draw*))))) return nullptr;
    *a = nullptr;
    if (!soap->null && *soap->href != '#') {
        soap_revert(soap);
        if (!(*a = soap_instantiate__ns1__Draw(soap, -1, soap->type, soap->arrayType, nullptr))) return nullptr;
        (*a)->soap_default(soap);
        if (!(*a)->soap_in(soap, tag, nullptr)) return nullptr;
        return a;
    }
    _ns1__Draw** r = static_cast<_ns1__Draw**>(soap_id_lookup(soap, soap->href, reinterpret_cast<void**>(a), SOAP_TYPE__ns1__Draw, sizeof(_ns1__Draw), 0, nullptr));
    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    return r;
}

// ---- __ns1__Draw (425) ----
void soap_default___ns1__Draw(struct soap* soap, struct __ns1__Draw* a) {
    (void)soap;
    a->ns1__Draw = nullptr;
}

void soap_serialize___ns1__Draw(struct soap* soap, const struct __ns1__Draw* a) {
    if (!soap_reference(soap, a->ns1__Draw, SOAP_TYPE__ns1__Draw)) a->ns1__Draw->soap_serialize(soap);
}

// The Body content of a request: the request element itself, nothing for a null request.
int soap_out___ns1__Draw(struct soap* soap, const char* tag, int id, const struct __ns1__Draw* a, const char* type) {
    (void)tag;
    (void)id;
    (void)type;
    if (soap_out_PointerTo_ns1__Draw(soap, "ns1:Draw", -1, &a->ns1__Draw, "")) return soap->error;
    return SOAP_OK;
}

// Reads the request element of a Body; a Body without it leaves the request null.
struct __ns1__Draw* soap_in___ns1__Draw(struct soap* soap, const char* tag, struct __ns1__Draw* a, const char* type) {
    (void)tag;
    (void)type;
    if (!a && !(a = soap_instantiate___ns1__Draw(soap, -1, nullptr, nullptr, nullptr))) return nullptr;
    soap_default___ns1__Draw(soap, a);
    soap->error = SOAP_OK;
    if (soap_in_PointerTo_ns1__Draw(soap, "ns1:Draw", &a->ns1__Draw, "ns1:Draw")) return a;
    if (soap->error != SOAP_TAG_MISMATCH && soap->error != SOAP_NO_TAG) return nullptr;
    soap->error = SOAP_OK;
    return a;
}

struct __ns1__Draw* soap_instantiate___ns1__Draw(struct soap* soap, int n, const char* type, const char* arrayType, size_t* size) {
    (void)n;
    (void)type;
    (void)arrayType;
    struct soap_clist* cp = soap_link(soap, SOAP_TYPE___ns1__Draw, -1, soap_fdelete);
    if (!cp) return nullptr;
    struct __ns1__Draw* p = new (std::nothrow) struct __ns1__Draw;
    if (!p) {
        soap->error = SOAP_EOM;
        return nullptr;
    }
    p->ns1__Draw = nullptr;
    cp->ptr = p;
    if (size) *size = sizeof(struct __ns1__Draw);
    return p;
}

