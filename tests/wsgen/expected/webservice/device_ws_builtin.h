// Generated from the device_ws schema by webservice/gen/wsgen.py. Do not edit.
// The built-in and envelope types: type ids and the declarations of their
// serializers. Included by webservice/types/ws_runtime.h.
#pragma once

#include <stdsoap2.h>

#include <ctime>
#include <string>

class xsd__base64Binary;

// Type ids of the built-in and envelope types.
#define SOAP_TYPE_int 1
#define SOAP_TYPE_byte 3
#define SOAP_TYPE_string 4
#define SOAP_TYPE__QName 5
#define SOAP_TYPE_xsd__base64Binary 8
#define SOAP_TYPE_unsignedInt 9
#define SOAP_TYPE_unsignedByte 10
#define SOAP_TYPE_time 299
#define SOAP_TYPE_dateTime SOAP_TYPE_time
#define SOAP_TYPE_LONG64 300
#define SOAP_TYPE_std__string 301
#define SOAP_TYPE_bool 303
#define SOAP_TYPE_double 329
#define SOAP_TYPE_SOAP_ENV__Header 798
#define SOAP_TYPE_SOAP_ENV__Code 799
#define SOAP_TYPE_SOAP_ENV__Detail 801
#define SOAP_TYPE_SOAP_ENV__Reason 804
#define SOAP_TYPE_SOAP_ENV__Fault 805

// xsd:int (int)
int soap_out_int(struct soap*, const char* tag, int id, const int* a, const char* type);
int* soap_in_int(struct soap*, const char* tag, int* a, const char* type);

// xsd:byte (char)
int soap_out_byte(struct soap*, const char* tag, int id, const char* a, const char* type);
char* soap_in_byte(struct soap*, const char* tag, char* a, const char* type);

// xsd:string (char*)
int soap_out_string(struct soap*, const char* tag, int id, char* const* a, const char* type);
char** soap_in_string(struct soap*, const char* tag, char** a, const char* type);

// xsd:QName (char*)
int soap_out__QName(struct soap*, const char* tag, int id, char* const* a, const char* type);
char** soap_in__QName(struct soap*, const char* tag, char** a, const char* type);

// xsd:base64Binary (xsd__base64Binary)
int soap_out_xsd__base64Binary(struct soap*, const char* tag, int id, const xsd__base64Binary* a, const char* type);
xsd__base64Binary* soap_in_xsd__base64Binary(struct soap*, const char* tag, xsd__base64Binary* a, const char* type);
xsd__base64Binary* soap_instantiate_xsd__base64Binary(struct soap*, int n, const char* type, const char* arrayType, size_t* size);
xsd__base64Binary* soap_new_xsd__base64Binary(struct soap*, int n = -1);
void soap_copy_xsd__base64Binary(struct soap*, int st, int tt, void* p, size_t len, const void* q, size_t n);

// xsd:unsignedInt (unsigned int)
int soap_out_unsignedInt(struct soap*, const char* tag, int id, const unsigned int* a, const char* type);
unsigned int* soap_in_unsignedInt(struct soap*, const char* tag, unsigned int* a, const char* type);

// xsd:unsignedByte (unsigned char)
int soap_out_unsignedByte(struct soap*, const char* tag, int id, const unsigned char* a, const char* type);
unsigned char* soap_in_unsignedByte(struct soap*, const char* tag, unsigned char* a, const char* type);

// xsd:dateTime (time_t)
int soap_out_dateTime(struct soap*, const char* tag, int id, const time_t* a, const char* type);
time_t* soap_in_dateTime(struct soap*, const char* tag, time_t* a, const char* type);

// xsd:long (LONG64)
int soap_out_LONG64(struct soap*, const char* tag, int id, const LONG64* a, const char* type);
LONG64* soap_in_LONG64(struct soap*, const char* tag, LONG64* a, const char* type);

// xsd:string (std::string)
int soap_out_std__string(struct soap*, const char* tag, int id, const std::string* a, const char* type);
std::string* soap_in_std__string(struct soap*, const char* tag, std::string* a, const char* type);
std::string* soap_instantiate_std__string(struct soap*, int n, const char* type, const char* arrayType, size_t* size);
std::string* soap_new_std__string(struct soap*, int n = -1);
void soap_copy_std__string(struct soap*, int st, int tt, void* p, size_t len, const void* q, size_t n);

// xsd:boolean (bool)
const char* soap_bool2s(struct soap*, bool n);
int soap_s2bool(struct soap*, const char* s, bool* a);
int soap_out_bool(struct soap*, const char* tag, int id, const bool* a, const char* type);
bool* soap_in_bool(struct soap*, const char* tag, bool* a, const char* type);

// xsd:double (double)
int soap_out_double(struct soap*, const char* tag, int id, const double* a, const char* type);
double* soap_in_double(struct soap*, const char* tag, double* a, const char* type);
