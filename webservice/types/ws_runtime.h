// Hand-written part of the device_ws data layer: the built-in types, the SOAP
// envelope records and the helpers that the generated serializers call.
// Included by the generated header; not meant to be included on its own.
#pragma once

#include <stdsoap2.h>

#include <ctime>
#include <string>
#include <vector>

#define HALVEX_WS_HOOK __attribute__((visibility("default")))

// Type ids and serializer declarations of the built-in and envelope types, generated
// from the table of built-in types (webservice/gen/builtin_types.py).
#include "webservice/device_ws_builtin.h"

// Binary data travelling as base64 text (or as an attachment).
class xsd__base64Binary {
public:
    unsigned char* __ptr;
    int __size;
    char* id;
    char* type;
    char* options;
    struct soap* soap;

    xsd__base64Binary() { xsd__base64Binary::soap_default(nullptr); }
    virtual int soap_type() const;
    virtual void soap_default(struct soap*);
    virtual void soap_serialize(struct soap*) const;
    virtual int soap_put(struct soap*, const char* tag, const char* type) const;
    virtual int soap_out(struct soap*, const char* tag, int id, const char* type) const;
    virtual void* soap_get(struct soap*, const char* tag, const char* type);
    virtual void* soap_in(struct soap*, const char* tag, const char* type);
    virtual ~xsd__base64Binary();
};

// SOAP envelope records (plain structures, created in and freed with the context).
struct SOAP_ENV__Header {
    char dummy;  // no entries; keeps the record addressable
};

struct SOAP_ENV__Code {
    char* SOAP_ENV__Value;
    struct SOAP_ENV__Code* SOAP_ENV__Subcode;
};

struct SOAP_ENV__Detail {
    char* __any;
    int __type;
    void* fault;
};

struct SOAP_ENV__Reason {
    char* SOAP_ENV__Text;
};

struct SOAP_ENV__Fault {
    char* faultcode;
    char* faultstring;
    char* faultactor;
    struct SOAP_ENV__Detail* detail;
    struct SOAP_ENV__Code* SOAP_ENV__Code;
    struct SOAP_ENV__Reason* SOAP_ENV__Reason;
    char* SOAP_ENV__Node;
    char* SOAP_ENV__Role;
    struct SOAP_ENV__Detail* SOAP_ENV__Detail;
};

// Enumerations: conversion through a word table ended by an entry with no word.
const char* halvex_ws_enum2s(struct soap*, const struct soap_code_map* table, long n);
int halvex_ws_s2enum(struct soap*, const char* s, const struct soap_code_map* table, long max_value, long* out);

// Envelope records.
int soap_out_SOAP_ENV__Header(struct soap*, const char* tag, int id, const struct SOAP_ENV__Header* a, const char* type);
struct SOAP_ENV__Header* soap_in_SOAP_ENV__Header(struct soap*, const char* tag, struct SOAP_ENV__Header* a, const char* type);
struct SOAP_ENV__Fault* soap_in_SOAP_ENV__Fault(struct soap*, const char* tag, struct SOAP_ENV__Fault* a, const char* type);
struct SOAP_ENV__Code* soap_in_SOAP_ENV__Code(struct soap*, const char* tag, struct SOAP_ENV__Code* a, const char* type);
struct SOAP_ENV__Reason* soap_in_SOAP_ENV__Reason(struct soap*, const char* tag, struct SOAP_ENV__Reason* a, const char* type);
struct SOAP_ENV__Detail* soap_in_SOAP_ENV__Detail(struct soap*, const char* tag, struct SOAP_ENV__Detail* a, const char* type);
struct SOAP_ENV__Code** soap_in_PointerToSOAP_ENV__Code(struct soap*, const char* tag, struct SOAP_ENV__Code** a, const char* type);
struct SOAP_ENV__Reason** soap_in_PointerToSOAP_ENV__Reason(struct soap*, const char* tag, struct SOAP_ENV__Reason** a, const char* type);
struct SOAP_ENV__Detail** soap_in_PointerToSOAP_ENV__Detail(struct soap*, const char* tag, struct SOAP_ENV__Detail** a, const char* type);
struct SOAP_ENV__Header* soap_instantiate_SOAP_ENV__Header(struct soap*, int n, const char* type, const char* arrayType, size_t* size);
struct SOAP_ENV__Fault* soap_instantiate_SOAP_ENV__Fault(struct soap*, int n, const char* type, const char* arrayType, size_t* size);
struct SOAP_ENV__Code* soap_instantiate_SOAP_ENV__Code(struct soap*, int n, const char* type, const char* arrayType, size_t* size);
struct SOAP_ENV__Reason* soap_instantiate_SOAP_ENV__Reason(struct soap*, int n, const char* type, const char* arrayType, size_t* size);
struct SOAP_ENV__Detail* soap_instantiate_SOAP_ENV__Detail(struct soap*, int n, const char* type, const char* arrayType, size_t* size);
struct SOAP_ENV__Fault* soap_new_SOAP_ENV__Fault(struct soap*, int n = -1);
struct SOAP_ENV__Reason* soap_new_SOAP_ENV__Reason(struct soap*, int n = -1);
struct SOAP_ENV__Detail* soap_new_SOAP_ENV__Detail(struct soap*, int n = -1);
struct SOAP_ENV__Code* soap_new_SOAP_ENV__Code(struct soap*, int n = -1);
const char* soap_check_faultsubcode(struct soap*);
// After a failed read of a response: reads the fault in the body and returns the
// call's result (2 server, 1 client, 8 must-understand, 39 version mismatch, 12 any
// other code); with no readable fault, the error of the failed read.
int halvex_ws_recv_fault(struct soap*);
// Reads the envelope's header with this library's own soap_getheader, as the runtime's
// soap_recv_header does with whichever definition the process's look-up finds first
// (another gSOAP user's, when it comes first). 0 or the error.
int halvex_ws_recv_header(struct soap*);

// Dispatch (the generated part provides the functions by type id and by name).
void* soap_instantiate(struct soap*, int t, const char* type, const char* arrayType, size_t* n);
int soap_fdelete(struct soap*, struct soap_clist* p);
int soap_getindependent(struct soap*);
int soap_putindependent(struct soap*);
int soap_ignore_element(struct soap*);
void halvex_ws_finsert(struct soap*, int t, int tt, void* p, size_t index, const void* q, void** x);
extern "C" HALVEX_WS_HOOK void* soap_getelement(struct soap*, const char* tag, int* type);
extern "C" HALVEX_WS_HOOK int soap_putelement(struct soap*, const void* ptr, const char* tag, int id, int type);
extern "C" HALVEX_WS_HOOK void soap_markelement(struct soap*, const void* ptr, int type);
extern "C" HALVEX_WS_HOOK void* soap_dupelement(struct soap*, const void* ptr, int type);
extern "C" HALVEX_WS_HOOK void soap_delelement(const void* ptr, int type);

// Deepest nesting of fault subcodes that a reply may carry.
constexpr int kHalvexWsMaxSubcodeDepth = 16;
