// Generated from the device_ws schema by webservice/gen/wsgen.py. Do not edit.
#pragma once

#include "webservice/types/ws_runtime.h"

#define HALVEX_WS_SERVICE_NAMESPACE "urn:halvex:tiny"

// Type ids.
#define SOAP_TYPE_ns1__Colour 40
#define SOAP_TYPE_ns1__Shape 20
#define SOAP_TYPE_ns1__Circle 21
#define SOAP_TYPE_ns1__Drawing 22
#define SOAP_TYPE__ns1__Draw 101
#define SOAP_TYPE__ns1__DrawResponse 102
#define SOAP_TYPE_PointerTons1__Shape 30
#define SOAP_TYPE_PointerTotime 33
#define SOAP_TYPE_PointerToxsd__base64Binary 34
#define SOAP_TYPE_PointerTons1__Drawing 35
#define SOAP_TYPE_std__vectorTemplateOfPointerTons1__Shape 31
#define SOAP_TYPE_std__vectorTemplateOfstd__string 32
#define SOAP_TYPE_PointerTo_ns1__Draw 422
#define SOAP_TYPE___ns1__Draw 425

// Enumerations.
enum ns1__Colour : int { ns1__Colour__red = 0, ns1__Colour__green = 1, ns1__Colour__blue = 2 };
const char* soap_ns1__Colour2s(struct soap*, enum ns1__Colour n);
int soap_s2ns1__Colour(struct soap*, const char* s, enum ns1__Colour* a);
int soap_out_ns1__Colour(struct soap*, const char* tag, int id, const enum ns1__Colour* a, const char* type);
enum ns1__Colour* soap_in_ns1__Colour(struct soap*, const char* tag, enum ns1__Colour* a, const char* type);

class ns1__Shape;
class ns1__Circle;
class ns1__Drawing;
class _ns1__Draw;
class _ns1__DrawResponse;

class ns1__Shape {
public:
    std::string name;
    enum ns1__Colour colour;
    time_t* created;
    struct soap* soap;

    ns1__Shape() { ns1__Shape::soap_default(nullptr); }
    virtual int soap_type() const;
    virtual void soap_default(struct soap*);
    virtual void soap_serialize(struct soap*) const;
    virtual int soap_put(struct soap*, const char* tag, const char* type) const;
    virtual int soap_out(struct soap*, const char* tag, int id, const char* type) const;
    virtual void* soap_get(struct soap*, const char* tag, const char* type);
    virtual void* soap_in(struct soap*, const char* tag, const char* type);
    virtual ~ns1__Shape();
};
int soap_out_ns1__Shape(struct soap*, const char* tag, int id, const ns1__Shape* a, const char* type);
ns1__Shape* soap_in_ns1__Shape(struct soap*, const char* tag, ns1__Shape* a, const char* type);
ns1__Shape* soap_instantiate_ns1__Shape(struct soap*, int n, const char* type, const char* arrayType, size_t* size);
void soap_copy_ns1__Shape(struct soap*, int st, int tt, void* p, size_t len, const void* q, size_t n);

class ns1__Circle : public ns1__Shape {
public:
    double radius;

    ns1__Circle() { ns1__Circle::soap_default(nullptr); }
    virtual int soap_type() const;
    virtual void soap_default(struct soap*);
    virtual void soap_serialize(struct soap*) const;
    virtual int soap_put(struct soap*, const char* tag, const char* type) const;
    virtual int soap_out(struct soap*, const char* tag, int id, const char* type) const;
    virtual void* soap_get(struct soap*, const char* tag, const char* type);
    virtual void* soap_in(struct soap*, const char* tag, const char* type);
    virtual ~ns1__Circle();
};
int soap_out_ns1__Circle(struct soap*, const char* tag, int id, const ns1__Circle* a, const char* type);
ns1__Circle* soap_in_ns1__Circle(struct soap*, const char* tag, ns1__Circle* a, const char* type);
ns1__Circle* soap_instantiate_ns1__Circle(struct soap*, int n, const char* type, const char* arrayType, size_t* size);
void soap_copy_ns1__Circle(struct soap*, int st, int tt, void* p, size_t len, const void* q, size_t n);

class ns1__Drawing {
public:
    std::vector<ns1__Shape*> shape;
    std::vector<std::string> labels;
    ns1__Shape* background;
    xsd__base64Binary* thumbnail;
    struct soap* soap;

    ns1__Drawing() { ns1__Drawing::soap_default(nullptr); }
    virtual int soap_type() const;
    virtual void soap_default(struct soap*);
    virtual void soap_serialize(struct soap*) const;
    virtual int soap_put(struct soap*, const char* tag, const char* type) const;
    virtual int soap_out(struct soap*, const char* tag, int id, const char* type) const;
    virtual void* soap_get(struct soap*, const char* tag, const char* type);
    virtual void* soap_in(struct soap*, const char* tag, const char* type);
    virtual ~ns1__Drawing();
};
int soap_out_ns1__Drawing(struct soap*, const char* tag, int id, const ns1__Drawing* a, const char* type);
ns1__Drawing* soap_in_ns1__Drawing(struct soap*, const char* tag, ns1__Drawing* a, const char* type);
ns1__Drawing* soap_instantiate_ns1__Drawing(struct soap*, int n, const char* type, const char* arrayType, size_t* size);
void soap_copy_ns1__Drawing(struct soap*, int st, int tt, void* p, size_t len, const void* q, size_t n);

class _ns1__Draw {
public:
    ns1__Drawing* drawing;
    int copies;
    struct soap* soap;

    _ns1__Draw() { _ns1__Draw::soap_default(nullptr); }
    virtual int soap_type() const;
    virtual void soap_default(struct soap*);
    virtual void soap_serialize(struct soap*) const;
    virtual int soap_put(struct soap*, const char* tag, const char* type) const;
    virtual int soap_out(struct soap*, const char* tag, int id, const char* type) const;
    virtual void* soap_get(struct soap*, const char* tag, const char* type);
    virtual void* soap_in(struct soap*, const char* tag, const char* type);
    virtual ~_ns1__Draw();
};
int soap_out__ns1__Draw(struct soap*, const char* tag, int id, const _ns1__Draw* a, const char* type);
_ns1__Draw* soap_in__ns1__Draw(struct soap*, const char* tag, _ns1__Draw* a, const char* type);
_ns1__Draw* soap_instantiate__ns1__Draw(struct soap*, int n, const char* type, const char* arrayType, size_t* size);
void soap_copy__ns1__Draw(struct soap*, int st, int tt, void* p, size_t len, const void* q, size_t n);

class _ns1__DrawResponse {
public:
    bool DrawResult;
    struct soap* soap;

    _ns1__DrawResponse() { _ns1__DrawResponse::soap_default(nullptr); }
    virtual int soap_type() const;
    virtual void soap_default(struct soap*);
    virtual void soap_serialize(struct soap*) const;
    virtual int soap_put(struct soap*, const char* tag, const char* type) const;
    virtual int soap_out(struct soap*, const char* tag, int id, const char* type) const;
    virtual void* soap_get(struct soap*, const char* tag, const char* type);
    virtual void* soap_in(struct soap*, const char* tag, const char* type);
    virtual ~_ns1__DrawResponse();
};
int soap_out__ns1__DrawResponse(struct soap*, const char* tag, int id, const _ns1__DrawResponse* a, const char* type);
_ns1__DrawResponse* soap_in__ns1__DrawResponse(struct soap*, const char* tag, _ns1__DrawResponse* a, const char* type);
_ns1__DrawResponse* soap_instantiate__ns1__DrawResponse(struct soap*, int n, const char* type, const char* arrayType, size_t* size);
void soap_copy__ns1__DrawResponse(struct soap*, int st, int tt, void* p, size_t len, const void* q, size_t n);

// Pointer types.
int soap_out_PointerTons1__Shape(struct soap*, const char* tag, int id, ns1__Shape* const* a, const char* type);
ns1__Shape** soap_in_PointerTons1__Shape(struct soap*, const char* tag, ns1__Shape** a, const char* type);
int soap_out_PointerTotime(struct soap*, const char* tag, int id, time_t* const* a, const char* type);
time_t** soap_in_PointerTotime(struct soap*, const char* tag, time_t** a, const char* type);
int soap_out_PointerToxsd__base64Binary(struct soap*, const char* tag, int id, xsd__base64Binary* const* a, const char* type);
xsd__base64Binary** soap_in_PointerToxsd__base64Binary(struct soap*, const char* tag, xsd__base64Binary** a, const char* type);
int soap_out_PointerTons1__Drawing(struct soap*, const char* tag, int id, ns1__Drawing* const* a, const char* type);
ns1__Drawing** soap_in_PointerTons1__Drawing(struct soap*, const char* tag, ns1__Drawing** a, const char* type);

// List types.
int soap_out_std__vectorTemplateOfPointerTons1__Shape(struct soap*, const char* tag, int id, const std::vector<ns1__Shape*>* a, const char* type);
std::vector<ns1__Shape*>* soap_in_std__vectorTemplateOfPointerTons1__Shape(struct soap*, const char* tag, std::vector<ns1__Shape*>* a, const char* type);
std::vector<ns1__Shape*>* soap_instantiate_std__vectorTemplateOfPointerTons1__Shape(struct soap*, int n, const char* type, const char* arrayType, size_t* size);
std::vector<ns1__Shape*>* soap_new_std__vectorTemplateOfPointerTons1__Shape(struct soap*, int n = -1);
void soap_serialize_std__vectorTemplateOfPointerTons1__Shape(struct soap*, const std::vector<ns1__Shape*>* a);
int soap_out_std__vectorTemplateOfstd__string(struct soap*, const char* tag, int id, const std::vector<std::string>* a, const char* type);
std::vector<std::string>* soap_in_std__vectorTemplateOfstd__string(struct soap*, const char* tag, std::vector<std::string>* a, const char* type);
std::vector<std::string>* soap_instantiate_std__vectorTemplateOfstd__string(struct soap*, int n, const char* type, const char* arrayType, size_t* size);
std::vector<std::string>* soap_new_std__vectorTemplateOfstd__string(struct soap*, int n = -1);
void soap_container_insert(struct soap*, int st, int tt, void* p, size_t index, const void* q, size_t n);

// Operations in the client's order: the request pointer and the Body wrapper.
#define HALVEX_WS_OPERATION_COUNT 1
#define HALVEX_WS_OPERATIONS(X) \
    X(0, Draw)

struct __ns1__Draw {
    _ns1__Draw* ns1__Draw;
};
int soap_out_PointerTo_ns1__Draw(struct soap*, const char* tag, int id, _ns1__Draw* const* a, const char* type);
_ns1__Draw** soap_in_PointerTo_ns1__Draw(struct soap*, const char* tag, _ns1__Draw** a, const char* type);
void soap_default___ns1__Draw(struct soap*, struct __ns1__Draw* a);
void soap_serialize___ns1__Draw(struct soap*, const struct __ns1__Draw* a);
int soap_out___ns1__Draw(struct soap*, const char* tag, int id, const struct __ns1__Draw* a, const char* type);
struct __ns1__Draw* soap_in___ns1__Draw(struct soap*, const char* tag, struct __ns1__Draw* a, const char* type);
struct __ns1__Draw* soap_instantiate___ns1__Draw(struct soap*, int n, const char* type, const char* arrayType, size_t* size);

