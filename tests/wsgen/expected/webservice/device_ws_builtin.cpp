// Generated from the device_ws schema by webservice/gen/wsgen.py. Do not edit.
// The serializers of the built-in types that the engine converts, and the
// creation of the built-in objects. The others are in webservice/types/ws_builtin.cpp.
#include "webservice/device_ws_types.h"

#include <new>

namespace {

// The engine reports an empty number or date as SOAP_EMPTY; our readers report SOAP_TYPE.
template <typename T>
T* empty_is_type_error(struct soap* soap, T* result) {
    if (!result && soap->error == SOAP_EMPTY) soap->error = SOAP_TYPE;
    return result;
}

}  // namespace

// ---- int (1) ----
int soap_out_int(struct soap* soap, const char* tag, int id, const int* a, const char* type) {
    return soap_outint(soap, tag, id, a, type, SOAP_TYPE_int);
}
int* soap_in_int(struct soap* soap, const char* tag, int* a, const char* type) {
    return empty_is_type_error(soap, soap_inint(soap, tag, a, type, SOAP_TYPE_int));
}

// ---- byte (3) ----
int soap_out_byte(struct soap* soap, const char* tag, int id, const char* a, const char* type) {
    return soap_outbyte(soap, tag, id, a, type, SOAP_TYPE_byte);
}
char* soap_in_byte(struct soap* soap, const char* tag, char* a, const char* type) {
    return empty_is_type_error(soap, soap_inbyte(soap, tag, a, type, SOAP_TYPE_byte));
}

// ---- string (4) ----
int soap_out_string(struct soap* soap, const char* tag, int id, char* const* a, const char* type) {
    return soap_outstring(soap, tag, id, a, type, SOAP_TYPE_string);
}
char** soap_in_string(struct soap* soap, const char* tag, char** a, const char* type) {
    return soap_instring(soap, tag, a, type, SOAP_TYPE_string, 1, 0, -1, nullptr);
}

// ---- _QName (5) ----
int soap_out__QName(struct soap* soap, const char* tag, int id, char* const* a, const char* type) {
    return soap_outstring(soap, tag, id, a, type, SOAP_TYPE__QName);
}
char** soap_in__QName(struct soap* soap, const char* tag, char** a, const char* type) {
    return soap_instring(soap, tag, a, type, SOAP_TYPE__QName, 2, 0, -1, nullptr);
}

// ---- xsd__base64Binary (8) ----
xsd__base64Binary* soap_instantiate_xsd__base64Binary(struct soap* soap, int n, const char* type, const char* arrayType, size_t* size) {
    (void)n;
    (void)type;
    (void)arrayType;
    struct soap_clist* cp = soap_link(soap, SOAP_TYPE_xsd__base64Binary, -1, soap_fdelete);
    if (!cp) return nullptr;
    xsd__base64Binary* p = new (std::nothrow) xsd__base64Binary;
    if (!p) {
        soap->error = SOAP_EOM;
        return nullptr;
    }
    cp->ptr = p;
    p->soap = soap;
    if (size) *size = sizeof(xsd__base64Binary);
    return p;
}

xsd__base64Binary* soap_new_xsd__base64Binary(struct soap* soap, int n) {
    return soap_instantiate_xsd__base64Binary(soap, n, nullptr, nullptr, nullptr);
}

void soap_copy_xsd__base64Binary(struct soap*, int, int, void* p, size_t, const void* q, size_t) {
    if (p != q) *static_cast<xsd__base64Binary*>(p) = *static_cast<const xsd__base64Binary*>(q);
}

// ---- unsignedInt (9) ----
int soap_out_unsignedInt(struct soap* soap, const char* tag, int id, const unsigned int* a, const char* type) {
    return soap_outunsignedInt(soap, tag, id, a, type, SOAP_TYPE_unsignedInt);
}
unsigned int* soap_in_unsignedInt(struct soap* soap, const char* tag, unsigned int* a, const char* type) {
    return empty_is_type_error(soap, soap_inunsignedInt(soap, tag, a, type, SOAP_TYPE_unsignedInt));
}

// ---- unsignedByte (10) ----
int soap_out_unsignedByte(struct soap* soap, const char* tag, int id, const unsigned char* a, const char* type) {
    return soap_outunsignedByte(soap, tag, id, a, type, SOAP_TYPE_unsignedByte);
}
unsigned char* soap_in_unsignedByte(struct soap* soap, const char* tag, unsigned char* a, const char* type) {
    return empty_is_type_error(soap, soap_inunsignedByte(soap, tag, a, type, SOAP_TYPE_unsignedByte));
}

// ---- time (299) ----
int soap_out_dateTime(struct soap* soap, const char* tag, int id, const time_t* a, const char* type) {
    return soap_outdateTime(soap, tag, id, a, type, SOAP_TYPE_time);
}
time_t* soap_in_dateTime(struct soap* soap, const char* tag, time_t* a, const char* type) {
    return empty_is_type_error(soap, soap_indateTime(soap, tag, a, type, SOAP_TYPE_time));
}

// ---- LONG64 (300) ----
int soap_out_LONG64(struct soap* soap, const char* tag, int id, const LONG64* a, const char* type) {
    return soap_outLONG64(soap, tag, id, a, type, SOAP_TYPE_LONG64);
}
LONG64* soap_in_LONG64(struct soap* soap, const char* tag, LONG64* a, const char* type) {
    return empty_is_type_error(soap, soap_inLONG64(soap, tag, a, type, SOAP_TYPE_LONG64));
}

// ---- std__string (301) ----
std::string* soap_instantiate_std__string(struct soap* soap, int n, const char* type, const char* arrayType, size_t* size) {
    (void)n;
    (void)type;
    (void)arrayType;
    struct soap_clist* cp = soap_link(soap, SOAP_TYPE_std__string, -1, soap_fdelete);
    if (!cp) return nullptr;
    std::string* p = new (std::nothrow) std::string;
    if (!p) {
        soap->error = SOAP_EOM;
        return nullptr;
    }
    cp->ptr = p;
    if (size) *size = sizeof(std::string);
    return p;
}

std::string* soap_new_std__string(struct soap* soap, int n) {
    return soap_instantiate_std__string(soap, n, nullptr, nullptr, nullptr);
}

void soap_copy_std__string(struct soap*, int, int, void* p, size_t, const void* q, size_t) {
    if (p != q) *static_cast<std::string*>(p) = *static_cast<const std::string*>(q);
}

// ---- double (329) ----
int soap_out_double(struct soap* soap, const char* tag, int id, const double* a, const char* type) {
    return soap_outdouble(soap, tag, id, a, type, SOAP_TYPE_double);
}
double* soap_in_double(struct soap* soap, const char* tag, double* a, const char* type) {
    return empty_is_type_error(soap, soap_indouble(soap, tag, a, type, SOAP_TYPE_double));
}
