// Generated from the device_ws schema by webservice/gen/wsgen.py. Do not edit.
#include "webservice/device_ws_types.h"

#include <new>

// Namespace table of every context (prefix, URI, accepted pattern).
HALVEX_WS_HOOK SOAP_NMAC struct Namespace namespaces[] = {  // C linkage from stdsoap2.h
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns1", "urn:halvex:tiny", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

extern "C" HALVEX_WS_HOOK void* soap_getelement(struct soap* soap, const char* tag, int* type) {
    if (soap_peek_element(soap)) return nullptr;
    if (!*soap->id || !(*type = soap_lookup_type(soap, soap->id))) *type = soap_lookup_type(soap, soap->href);
    switch (*type) {
        case SOAP_TYPE_int:
            return soap_in_int(soap, tag, nullptr, "xsd:int");
        case SOAP_TYPE_byte:
            return soap_in_byte(soap, tag, nullptr, "xsd:byte");
        case SOAP_TYPE_string: {
            char** r = soap_in_string(soap, tag, nullptr, "xsd:string");
            return r ? *r : nullptr;
        }
        case SOAP_TYPE__QName: {
            char** r = soap_in__QName(soap, tag, nullptr, "xsd:QName");
            return r ? *r : nullptr;
        }
        case SOAP_TYPE_xsd__base64Binary:
            return soap_in_xsd__base64Binary(soap, tag, nullptr, "xsd:base64Binary");
        case SOAP_TYPE_unsignedInt:
            return soap_in_unsignedInt(soap, tag, nullptr, "xsd:unsignedInt");
        case SOAP_TYPE_unsignedByte:
            return soap_in_unsignedByte(soap, tag, nullptr, "xsd:unsignedByte");
        case SOAP_TYPE_time:
            return soap_in_dateTime(soap, tag, nullptr, "xsd:dateTime");
        case SOAP_TYPE_LONG64:
            return soap_in_LONG64(soap, tag, nullptr, "xsd:long");
        case SOAP_TYPE_std__string:
            return soap_in_std__string(soap, tag, nullptr, "xsd:string");
        case SOAP_TYPE_bool:
            return soap_in_bool(soap, tag, nullptr, "xsd:boolean");
        case SOAP_TYPE_double:
            return soap_in_double(soap, tag, nullptr, "xsd:double");
        case SOAP_TYPE_ns1__Shape:
            return soap_in_ns1__Shape(soap, tag, nullptr, "ns1:Shape");
        case SOAP_TYPE_ns1__Circle:
            return soap_in_ns1__Circle(soap, tag, nullptr, "ns1:Circle");
        case SOAP_TYPE_ns1__Drawing:
            return soap_in_ns1__Drawing(soap, tag, nullptr, "ns1:Drawing");
        case SOAP_TYPE__ns1__Draw:
            return soap_in__ns1__Draw(soap, tag, nullptr, nullptr);
        case SOAP_TYPE__ns1__DrawResponse:
            return soap_in__ns1__DrawResponse(soap, tag, nullptr, nullptr);
        case SOAP_TYPE_ns1__Colour:
            return soap_in_ns1__Colour(soap, tag, nullptr, "ns1:Colour");
        case SOAP_TYPE_PointerTons1__Shape:
            return soap_in_PointerTons1__Shape(soap, tag, nullptr, "ns1:Shape");
        case SOAP_TYPE_PointerTotime:
            return soap_in_PointerTotime(soap, tag, nullptr, "xsd:dateTime");
        case SOAP_TYPE_PointerToxsd__base64Binary:
            return soap_in_PointerToxsd__base64Binary(soap, tag, nullptr, "xsd:base64Binary");
        case SOAP_TYPE_PointerTons1__Drawing:
            return soap_in_PointerTons1__Drawing(soap, tag, nullptr, "ns1:Drawing");
        case SOAP_TYPE_PointerTo_ns1__Draw:
            return soap_in_PointerTo_ns1__Draw(soap, tag, nullptr, "ns1:Draw");
        default:
            break;
    }
    *type = 0;
    const char* t = *soap->type ? soap->type : soap->tag;
    if (!soap_match_tag(soap, t, "ns1:Drawing")) {
        *type = SOAP_TYPE_ns1__Drawing;
        return soap_in_ns1__Drawing(soap, tag, nullptr, nullptr);
    }
    if (!soap_match_tag(soap, t, "ns1:Circle")) {
        *type = SOAP_TYPE_ns1__Circle;
        return soap_in_ns1__Circle(soap, tag, nullptr, nullptr);
    }
    if (!soap_match_tag(soap, t, "ns1:Shape")) {
        *type = SOAP_TYPE_ns1__Shape;
        return soap_in_ns1__Shape(soap, tag, nullptr, nullptr);
    }
    if (!soap_match_tag(soap, t, "xsd:int")) {
        *type = SOAP_TYPE_int;
        return soap_in_int(soap, tag, nullptr, nullptr);
    }
    if (!soap_match_tag(soap, t, "xsd:byte")) {
        *type = SOAP_TYPE_byte;
        return soap_in_byte(soap, tag, nullptr, nullptr);
    }
    if (!soap_match_tag(soap, t, "xsd:QName")) {
        *type = SOAP_TYPE__QName;
        char** r = soap_in__QName(soap, tag, nullptr, nullptr);
        return r ? *r : nullptr;
    }
    if (!soap_match_tag(soap, t, "xsd:base64Binary")) {
        *type = SOAP_TYPE_xsd__base64Binary;
        return soap_in_xsd__base64Binary(soap, tag, nullptr, nullptr);
    }
    if (!soap_match_tag(soap, t, "xsd:unsignedInt")) {
        *type = SOAP_TYPE_unsignedInt;
        return soap_in_unsignedInt(soap, tag, nullptr, nullptr);
    }
    if (!soap_match_tag(soap, t, "xsd:unsignedByte")) {
        *type = SOAP_TYPE_unsignedByte;
        return soap_in_unsignedByte(soap, tag, nullptr, nullptr);
    }
    if (!soap_match_tag(soap, t, "xsd:dateTime")) {
        *type = SOAP_TYPE_time;
        return soap_in_dateTime(soap, tag, nullptr, nullptr);
    }
    if (!soap_match_tag(soap, t, "xsd:long")) {
        *type = SOAP_TYPE_LONG64;
        return soap_in_LONG64(soap, tag, nullptr, nullptr);
    }
    if (!soap_match_tag(soap, t, "xsd:string")) {
        *type = SOAP_TYPE_std__string;
        return soap_in_std__string(soap, tag, nullptr, nullptr);
    }
    if (!soap_match_tag(soap, t, "xsd:boolean")) {
        *type = SOAP_TYPE_bool;
        return soap_in_bool(soap, tag, nullptr, nullptr);
    }
    if (!soap_match_tag(soap, t, "xsd:double")) {
        *type = SOAP_TYPE_double;
        return soap_in_double(soap, tag, nullptr, nullptr);
    }
    if (!soap_match_tag(soap, t, "ns1:Colour")) {
        *type = SOAP_TYPE_ns1__Colour;
        return soap_in_ns1__Colour(soap, tag, nullptr, nullptr);
    }
    t = soap->tag;
    if (!soap_match_tag(soap, t, "ns1:DrawResponse")) {
        *type = SOAP_TYPE__ns1__DrawResponse;
        return soap_in__ns1__DrawResponse(soap, tag, nullptr, nullptr);
    }
    if (!soap_match_tag(soap, t, "ns1:Draw")) {
        *type = SOAP_TYPE__ns1__Draw;
        return soap_in__ns1__Draw(soap, tag, nullptr, nullptr);
    }
    soap->error = SOAP_TAG_MISMATCH;
    return nullptr;
}

extern "C" HALVEX_WS_HOOK int soap_putelement(struct soap* soap, const void* ptr, const char* tag, int id, int type) {
    switch (type) {
        case SOAP_TYPE_int:
            return soap_out_int(soap, tag, id, static_cast<const int*>(ptr), "xsd:int");
        case SOAP_TYPE_byte:
            return soap_out_byte(soap, tag, id, static_cast<const char*>(ptr), "xsd:byte");
        case SOAP_TYPE_string: {
            char* s = static_cast<char*>(const_cast<void*>(ptr));
            return soap_out_string(soap, tag, id, &s, "xsd:string");
        }
        case SOAP_TYPE__QName: {
            char* s = static_cast<char*>(const_cast<void*>(ptr));
            return soap_out__QName(soap, tag, id, &s, "xsd:QName");
        }
        case SOAP_TYPE_xsd__base64Binary:
            return static_cast<const xsd__base64Binary*>(ptr)->soap_out(soap, tag, id, "xsd:base64Binary");
        case SOAP_TYPE_unsignedInt:
            return soap_out_unsignedInt(soap, tag, id, static_cast<const unsigned int*>(ptr), "xsd:unsignedInt");
        case SOAP_TYPE_unsignedByte:
            return soap_out_unsignedByte(soap, tag, id, static_cast<const unsigned char*>(ptr), "xsd:unsignedByte");
        case SOAP_TYPE_time:
            return soap_out_dateTime(soap, tag, id, static_cast<const time_t*>(ptr), "xsd:dateTime");
        case SOAP_TYPE_LONG64:
            return soap_out_LONG64(soap, tag, id, static_cast<const LONG64*>(ptr), "xsd:long");
        case SOAP_TYPE_std__string:
            return soap_out_std__string(soap, tag, id, static_cast<const std::string*>(ptr), "xsd:string");
        case SOAP_TYPE_bool:
            return soap_out_bool(soap, tag, id, static_cast<const bool*>(ptr), "xsd:boolean");
        case SOAP_TYPE_double:
            return soap_out_double(soap, tag, id, static_cast<const double*>(ptr), "xsd:double");
        case SOAP_TYPE_ns1__Colour:
            return soap_out_ns1__Colour(soap, tag, id, static_cast<const enum ns1__Colour*>(ptr), "ns1:Colour");
        case SOAP_TYPE_ns1__Shape:
            return static_cast<const ns1__Shape*>(ptr)->soap_out(soap, tag, id, "ns1:Shape");
        case SOAP_TYPE_ns1__Circle:
            return static_cast<const ns1__Circle*>(ptr)->soap_out(soap, tag, id, "ns1:Circle");
        case SOAP_TYPE_ns1__Drawing:
            return static_cast<const ns1__Drawing*>(ptr)->soap_out(soap, tag, id, "ns1:Drawing");
        case SOAP_TYPE__ns1__Draw:
            return static_cast<const _ns1__Draw*>(ptr)->soap_out(soap, "ns1:Draw", id, nullptr);
        case SOAP_TYPE__ns1__DrawResponse:
            return static_cast<const _ns1__DrawResponse*>(ptr)->soap_out(soap, "ns1:DrawResponse", id, nullptr);
        case SOAP_TYPE_PointerTons1__Shape:
            return soap_out_PointerTons1__Shape(soap, tag, id, static_cast<ns1__Shape* const*>(ptr), "ns1:Shape");
        case SOAP_TYPE_PointerTotime:
            return soap_out_PointerTotime(soap, tag, id, static_cast<time_t* const*>(ptr), "xsd:dateTime");
        case SOAP_TYPE_PointerToxsd__base64Binary:
            return soap_out_PointerToxsd__base64Binary(soap, tag, id, static_cast<xsd__base64Binary* const*>(ptr), "xsd:base64Binary");
        case SOAP_TYPE_PointerTons1__Drawing:
            return soap_out_PointerTons1__Drawing(soap, tag, id, static_cast<ns1__Drawing* const*>(ptr), "ns1:Drawing");
        case SOAP_TYPE_PointerTo_ns1__Draw:
            return soap_out_PointerTo_ns1__Draw(soap, tag, id, static_cast<_ns1__Draw* const*>(ptr), "ns1:Draw");
        case SOAP_TYPE___ns1__Draw:
            return soap_out___ns1__Draw(soap, tag, id, static_cast<const struct __ns1__Draw*>(ptr), "-ns1:Draw");
        default:
            return SOAP_OK;
    }
}

extern "C" HALVEX_WS_HOOK void soap_markelement(struct soap* soap, const void* ptr, int type) {
    switch (type) {
        case SOAP_TYPE_xsd__base64Binary:
            static_cast<const xsd__base64Binary*>(ptr)->soap_serialize(soap);
            break;
        case SOAP_TYPE_ns1__Shape:
            static_cast<const ns1__Shape*>(ptr)->soap_serialize(soap);
            break;
        case SOAP_TYPE_ns1__Circle:
            static_cast<const ns1__Circle*>(ptr)->soap_serialize(soap);
            break;
        case SOAP_TYPE_ns1__Drawing:
            static_cast<const ns1__Drawing*>(ptr)->soap_serialize(soap);
            break;
        case SOAP_TYPE__ns1__Draw:
            static_cast<const _ns1__Draw*>(ptr)->soap_serialize(soap);
            break;
        case SOAP_TYPE__ns1__DrawResponse:
            static_cast<const _ns1__DrawResponse*>(ptr)->soap_serialize(soap);
            break;
        case SOAP_TYPE___ns1__Draw:
            soap_serialize___ns1__Draw(soap, static_cast<const struct __ns1__Draw*>(ptr));
            break;
        default:
            break;
    }
}

extern "C" HALVEX_WS_HOOK void* soap_dupelement(struct soap* soap, const void* ptr, int type) {
    (void)soap;
    (void)ptr;
    (void)type;
    return nullptr;
}

extern "C" HALVEX_WS_HOOK void soap_delelement(const void* ptr, int type) {
    (void)ptr;
    (void)type;
}

void* soap_instantiate(struct soap* soap, int t, const char* type, const char* arrayType, size_t* n) {
    switch (t) {
        case SOAP_TYPE_xsd__base64Binary:
            return soap_instantiate_xsd__base64Binary(soap, -1, type, arrayType, n);
        case SOAP_TYPE_std__string:
            return soap_instantiate_std__string(soap, -1, type, arrayType, n);
        case SOAP_TYPE_ns1__Shape:
            return soap_instantiate_ns1__Shape(soap, -1, type, arrayType, n);
        case SOAP_TYPE_ns1__Circle:
            return soap_instantiate_ns1__Circle(soap, -1, type, arrayType, n);
        case SOAP_TYPE_ns1__Drawing:
            return soap_instantiate_ns1__Drawing(soap, -1, type, arrayType, n);
        case SOAP_TYPE__ns1__Draw:
            return soap_instantiate__ns1__Draw(soap, -1, type, arrayType, n);
        case SOAP_TYPE__ns1__DrawResponse:
            return soap_instantiate__ns1__DrawResponse(soap, -1, type, arrayType, n);
        case SOAP_TYPE_std__vectorTemplateOfPointerTons1__Shape:
            return soap_instantiate_std__vectorTemplateOfPointerTons1__Shape(soap, -1, type, arrayType, n);
        case SOAP_TYPE_std__vectorTemplateOfstd__string:
            return soap_instantiate_std__vectorTemplateOfstd__string(soap, -1, type, arrayType, n);
        case SOAP_TYPE___ns1__Draw:
            return soap_instantiate___ns1__Draw(soap, -1, type, arrayType, n);
        case SOAP_TYPE_SOAP_ENV__Header:
            return soap_instantiate_SOAP_ENV__Header(soap, -1, type, arrayType, n);
        case SOAP_TYPE_SOAP_ENV__Code:
            return soap_instantiate_SOAP_ENV__Code(soap, -1, type, arrayType, n);
        case SOAP_TYPE_SOAP_ENV__Detail:
            return soap_instantiate_SOAP_ENV__Detail(soap, -1, type, arrayType, n);
        case SOAP_TYPE_SOAP_ENV__Reason:
            return soap_instantiate_SOAP_ENV__Reason(soap, -1, type, arrayType, n);
        case SOAP_TYPE_SOAP_ENV__Fault:
            return soap_instantiate_SOAP_ENV__Fault(soap, -1, type, arrayType, n);
        default:
            return nullptr;
    }
}

namespace {
template <typename T>
void halvex_ws_delete(struct soap_clist* p) {
    if (p->size < 0)
        delete static_cast<T*>(p->ptr);
    else
        delete[] static_cast<T*>(p->ptr);
}
}  // namespace

int soap_fdelete(struct soap* soap, struct soap_clist* p) {
    (void)soap;
    switch (p->type) {
        case SOAP_TYPE_xsd__base64Binary:
            halvex_ws_delete<xsd__base64Binary>(p);
            return SOAP_OK;
        case SOAP_TYPE_std__string:
            halvex_ws_delete<std::string>(p);
            return SOAP_OK;
        case SOAP_TYPE_ns1__Shape:
            halvex_ws_delete<ns1__Shape>(p);
            return SOAP_OK;
        case SOAP_TYPE_ns1__Circle:
            halvex_ws_delete<ns1__Circle>(p);
            return SOAP_OK;
        case SOAP_TYPE_ns1__Drawing:
            halvex_ws_delete<ns1__Drawing>(p);
            return SOAP_OK;
        case SOAP_TYPE__ns1__Draw:
            halvex_ws_delete<_ns1__Draw>(p);
            return SOAP_OK;
        case SOAP_TYPE__ns1__DrawResponse:
            halvex_ws_delete<_ns1__DrawResponse>(p);
            return SOAP_OK;
        case SOAP_TYPE_std__vectorTemplateOfPointerTons1__Shape:
            halvex_ws_delete<std::vector<ns1__Shape*>>(p);
            return SOAP_OK;
        case SOAP_TYPE_std__vectorTemplateOfstd__string:
            halvex_ws_delete<std::vector<std::string>>(p);
            return SOAP_OK;
        case SOAP_TYPE___ns1__Draw:
            halvex_ws_delete<struct __ns1__Draw>(p);
            return SOAP_OK;
        case SOAP_TYPE_SOAP_ENV__Header:
            halvex_ws_delete<struct SOAP_ENV__Header>(p);
            return SOAP_OK;
        case SOAP_TYPE_SOAP_ENV__Code:
            halvex_ws_delete<struct SOAP_ENV__Code>(p);
            return SOAP_OK;
        case SOAP_TYPE_SOAP_ENV__Detail:
            halvex_ws_delete<struct SOAP_ENV__Detail>(p);
            return SOAP_OK;
        case SOAP_TYPE_SOAP_ENV__Reason:
            halvex_ws_delete<struct SOAP_ENV__Reason>(p);
            return SOAP_OK;
        case SOAP_TYPE_SOAP_ENV__Fault:
            halvex_ws_delete<struct SOAP_ENV__Fault>(p);
            return SOAP_OK;
        default:
            return SOAP_ERR;
    }
}

void soap_container_insert(struct soap* soap, int st, int tt, void* p, size_t index, const void* q, size_t n) {
    (void)soap;
    (void)st;
    (void)n;
    switch (tt) {
        case SOAP_TYPE_std__vectorTemplateOfPointerTons1__Shape: {
            std::vector<ns1__Shape*>* v = static_cast<std::vector<ns1__Shape*>*>(p);
            if (index >= v->size()) return;
            (*v)[index] = *static_cast<ns1__Shape* const*>(q);
            return;
        }
        case SOAP_TYPE_std__vectorTemplateOfstd__string: {
            std::vector<std::string>* v = static_cast<std::vector<std::string>*>(p);
            if (index >= v->size()) return;
            if (&(*v)[index] != q) (*v)[index] = *static_cast<const std::string*>(q);
            return;
        }
        default:
            return;
    }
}

void halvex_ws_finsert(struct soap* soap, int t, int tt, void* p, size_t index, const void* q, void** x) {
    (void)x;
    switch (tt) {
        case SOAP_TYPE_std__vectorTemplateOfPointerTons1__Shape:
        case SOAP_TYPE_std__vectorTemplateOfstd__string:
            soap_container_insert(soap, t, tt, p, index, q, 0);
            return;
        case SOAP_TYPE_xsd__base64Binary:
            soap_copy_xsd__base64Binary(soap, t, tt, p, index, q, 0);
            return;
        case SOAP_TYPE_std__string:
            soap_copy_std__string(soap, t, tt, p, index, q, 0);
            return;
        case SOAP_TYPE_ns1__Shape:
            soap_copy_ns1__Shape(soap, t, tt, p, index, q, 0);
            return;
        case SOAP_TYPE_ns1__Circle:
            soap_copy_ns1__Circle(soap, t, tt, p, index, q, 0);
            return;
        case SOAP_TYPE_ns1__Drawing:
            soap_copy_ns1__Drawing(soap, t, tt, p, index, q, 0);
            return;
        case SOAP_TYPE__ns1__Draw:
            soap_copy__ns1__Draw(soap, t, tt, p, index, q, 0);
            return;
        case SOAP_TYPE__ns1__DrawResponse:
            soap_copy__ns1__DrawResponse(soap, t, tt, p, index, q, 0);
            return;
        default:
            return;
    }
}
