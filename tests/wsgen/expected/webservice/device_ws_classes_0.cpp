// Generated from the device_ws schema by webservice/gen/wsgen.py. Do not edit.
#include "webservice/device_ws_types.h"

#include <new>

namespace {

// Writes the empty element of a null nillable member: bare unless the context
// asks for xsi:nil.
[[maybe_unused]] inline int halvex_ws_out_null(struct soap* soap, const char* tag) {
    if (soap->mode & SOAP_XML_NIL) return soap_element_nil(soap, tag);
    return soap_element_empty(soap, tag, 0, nullptr);
}

// Creates one object of class T for the context: the allocation record is pushed
// with `record_type` and then stamped with the id of the class that was created.
template <typename T>
[[maybe_unused]] T* halvex_ws_create(struct soap* soap, int record_type, int created_type, size_t* size) {
    struct soap_clist* cp = soap_link(soap, record_type, -1, soap_fdelete);
    if (!cp) return nullptr;
    cp->type = created_type;
    soap->alloced = created_type;
    T* p = new (std::nothrow) T;
    if (!p) {
        soap->error = SOAP_EOM;
        return nullptr;
    }
    cp->ptr = p;
    p->soap = soap;
    if (size) *size = sizeof(T);
    return p;
}

}  // namespace

// ---- ns1__Shape (20) ----
int ns1__Shape::soap_type() const { return SOAP_TYPE_ns1__Shape; }

void ns1__Shape::soap_default(struct soap* soap) {
    this->soap = soap;
    this->name.clear();
    this->colour = static_cast<enum ns1__Colour>(0);
    this->created = nullptr;
}

void ns1__Shape::soap_serialize(struct soap* soap) const {
    (void)soap;
    soap_embedded(soap, &this->name, SOAP_TYPE_std__string);
    soap_reference(soap, this->created, SOAP_TYPE_time);
}

int ns1__Shape::soap_put(struct soap* soap, const char* tag, const char* type) const {
    int id = soap_embed(soap, this, nullptr, 0, SOAP_TYPE_ns1__Shape);
    if (this->soap_out(soap, tag ? tag : "ns1:Shape", id, type)) return soap->error;
    return soap_putindependent(soap);
}

int ns1__Shape::soap_out(struct soap* soap, const char* tag, int id, const char* type) const {
    return soap_out_ns1__Shape(soap, tag, id, this, type);
}

void* ns1__Shape::soap_get(struct soap* soap, const char* tag, const char* type) {
    if (!soap_in_ns1__Shape(soap, tag, this, type) || soap_getindependent(soap)) return nullptr;
    return this;
}

void* ns1__Shape::soap_in(struct soap* soap, const char* tag, const char* type) {
    return soap_in_ns1__Shape(soap, tag, this, type);
}

ns1__Shape::~ns1__Shape() = default;

int soap_out_ns1__Shape(struct soap* soap, const char* tag, int id, const ns1__Shape* a, const char* type) {
    (void)type;
    id = soap_embedded_id(soap, id, a, SOAP_TYPE_ns1__Shape);
    if (soap_element_begin_out(soap, tag, id, type)) return soap->error;
    if (soap_out_std__string(soap, "ns1:name", -1, &a->name, "")) return soap->error;
    if (soap_out_ns1__Colour(soap, "ns1:colour", -1, &a->colour, "")) return soap->error;
    if (soap_out_PointerTotime(soap, "ns1:created", -1, &a->created, "")) return soap->error;
    return soap_element_end_out(soap, tag);
}

ns1__Shape* soap_in_ns1__Shape(struct soap* soap, const char* tag, ns1__Shape* a, const char* type) {
    (void)type;
    if (soap_element_begin_in(soap, tag, 0, nullptr)) return nullptr;
    a = static_cast<ns1__Shape*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_ns1__Shape, sizeof(ns1__Shape), soap->type, soap->arrayType, soap_instantiate, nullptr));
    if (!a) return nullptr;
    if (soap->alloced) {
        a->soap_default(soap);
        if (soap->alloced != SOAP_TYPE_ns1__Shape) {
            soap_revert(soap);
            *soap->id = '\0';
            return static_cast<ns1__Shape*>(a->soap_in(soap, tag, type));
        }
    }
    int flag0 = 1;  // ns1:name
    int flag1 = 1;  // ns1:colour
    int flag2 = 1;  // ns1:created
    if (soap->body && !*soap->href) {
        for (;;) {
            soap->error = SOAP_TAG_MISMATCH;
            if (flag0 && (soap->error == SOAP_TAG_MISMATCH || soap->error == SOAP_NO_TAG) && soap_in_std__string(soap, "ns1:name", &a->name, "xsd:string")) {
                flag0 = 0;
                continue;
            }
            if (flag1 && soap->error == SOAP_TAG_MISMATCH && soap_in_ns1__Colour(soap, "ns1:colour", &a->colour, "ns1:Colour")) {
                flag1 = 0;
                continue;
            }
            if (flag2 && soap->error == SOAP_TAG_MISMATCH && soap_in_PointerTotime(soap, "ns1:created", &a->created, "xsd:dateTime")) {
                flag2 = 0;
                continue;
            }
            if (soap->error == SOAP_TAG_MISMATCH) soap->error = soap_ignore_element(soap);
            if (soap->error == SOAP_NO_TAG) break;
            if (soap->error) return nullptr;
        }
        if (soap_element_end_in(soap, tag)) return nullptr;
    } else {
        a = static_cast<ns1__Shape*>(soap_id_forward(soap, soap->href, a, 0, SOAP_TYPE_ns1__Shape, SOAP_TYPE_ns1__Shape, sizeof(ns1__Shape), 0, halvex_ws_finsert, nullptr));
        if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    }
    if ((soap->mode & SOAP_XML_STRICT) && (flag0 || flag1)) {
        soap->error = SOAP_OCCURS;
        return nullptr;
    }
    return a;
}

ns1__Shape* soap_instantiate_ns1__Shape(struct soap* soap, int n, const char* type, const char* arrayType, size_t* size) {
    (void)n;
    (void)type;
    (void)arrayType;
    if (soap && type && !soap_match_tag(soap, type, "ns1:Circle"))
        return halvex_ws_create<ns1__Circle>(soap, SOAP_TYPE_ns1__Shape, SOAP_TYPE_ns1__Circle, size);
    return halvex_ws_create<ns1__Shape>(soap, SOAP_TYPE_ns1__Shape, SOAP_TYPE_ns1__Shape, size);
}

void soap_copy_ns1__Shape(struct soap* soap, int st, int tt, void* p, size_t len, const void* q, size_t n) {
    (void)soap;
    (void)st;
    (void)tt;
    (void)len;
    (void)n;
    if (p != q) *static_cast<ns1__Shape*>(p) = *static_cast<const ns1__Shape*>(q);
}

// ---- ns1__Circle (21) ----
int ns1__Circle::soap_type() const { return SOAP_TYPE_ns1__Circle; }

void ns1__Circle::soap_default(struct soap* soap) {
    this->ns1__Shape::soap_default(soap);
    this->radius = 0.0;
}

void ns1__Circle::soap_serialize(struct soap* soap) const {
    (void)soap;
    this->ns1__Shape::soap_serialize(soap);
}

int ns1__Circle::soap_put(struct soap* soap, const char* tag, const char* type) const {
    int id = soap_embed(soap, this, nullptr, 0, SOAP_TYPE_ns1__Circle);
    if (this->soap_out(soap, tag ? tag : "ns1:Circle", id, type)) return soap->error;
    return soap_putindependent(soap);
}

int ns1__Circle::soap_out(struct soap* soap, const char* tag, int id, const char* type) const {
    return soap_out_ns1__Circle(soap, tag, id, this, type);
}

void* ns1__Circle::soap_get(struct soap* soap, const char* tag, const char* type) {
    if (!soap_in_ns1__Circle(soap, tag, this, type) || soap_getindependent(soap)) return nullptr;
    return this;
}

void* ns1__Circle::soap_in(struct soap* soap, const char* tag, const char* type) {
    return soap_in_ns1__Circle(soap, tag, this, type);
}

ns1__Circle::~ns1__Circle() = default;

int soap_out_ns1__Circle(struct soap* soap, const char* tag, int id, const ns1__Circle* a, const char* type) {
    (void)type;
    id = soap_embedded_id(soap, id, a, SOAP_TYPE_ns1__Circle);
    if (soap_element_begin_out(soap, tag, id, "ns1:Circle")) return soap->error;
    if (soap_out_std__string(soap, "ns1:name", -1, &a->name, "")) return soap->error;
    if (soap_out_ns1__Colour(soap, "ns1:colour", -1, &a->colour, "")) return soap->error;
    if (soap_out_PointerTotime(soap, "ns1:created", -1, &a->created, "")) return soap->error;
    if (soap_out_double(soap, "ns1:radius", -1, &a->radius, "")) return soap->error;
    return soap_element_end_out(soap, tag);
}

ns1__Circle* soap_in_ns1__Circle(struct soap* soap, const char* tag, ns1__Circle* a, const char* type) {
    (void)type;
    if (soap_element_begin_in(soap, tag, 0, nullptr)) return nullptr;
    a = static_cast<ns1__Circle*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_ns1__Circle, sizeof(ns1__Circle), soap->type, soap->arrayType, soap_instantiate, nullptr));
    if (!a) return nullptr;
    if (soap->alloced) {
        a->soap_default(soap);
        if (soap->alloced != SOAP_TYPE_ns1__Circle) {
            soap_revert(soap);
            *soap->id = '\0';
            return static_cast<ns1__Circle*>(a->soap_in(soap, tag, type));
        }
    }
    int flag0 = 1;  // ns1:name
    int flag1 = 1;  // ns1:colour
    int flag2 = 1;  // ns1:created
    int flag3 = 1;  // ns1:radius
    if (soap->body && !*soap->href) {
        for (;;) {
            soap->error = SOAP_TAG_MISMATCH;
            if (flag0 && (soap->error == SOAP_TAG_MISMATCH || soap->error == SOAP_NO_TAG) && soap_in_std__string(soap, "ns1:name", &a->name, "xsd:string")) {
                flag0 = 0;
                continue;
            }
            if (flag1 && soap->error == SOAP_TAG_MISMATCH && soap_in_ns1__Colour(soap, "ns1:colour", &a->colour, "ns1:Colour")) {
                flag1 = 0;
                continue;
            }
            if (flag2 && soap->error == SOAP_TAG_MISMATCH && soap_in_PointerTotime(soap, "ns1:created", &a->created, "xsd:dateTime")) {
                flag2 = 0;
                continue;
            }
            if (flag3 && soap->error == SOAP_TAG_MISMATCH && soap_in_double(soap, "ns1:radius", &a->radius, "xsd:double")) {
                flag3 = 0;
                continue;
            }
            if (soap->error == SOAP_TAG_MISMATCH) soap->error = soap_ignore_element(soap);
            if (soap->error == SOAP_NO_TAG) break;
            if (soap->error) return nullptr;
        }
        if (soap_element_end_in(soap, tag)) return nullptr;
    } else {
        a = static_cast<ns1__Circle*>(soap_id_forward(soap, soap->href, a, 0, SOAP_TYPE_ns1__Circle, SOAP_TYPE_ns1__Circle, sizeof(ns1__Circle), 0, halvex_ws_finsert, nullptr));
        if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    }
    if ((soap->mode & SOAP_XML_STRICT) && (flag0 || flag1 || flag3)) {
        soap->error = SOAP_OCCURS;
        return nullptr;
    }
    return a;
}

ns1__Circle* soap_instantiate_ns1__Circle(struct soap* soap, int n, const char* type, const char* arrayType, size_t* size) {
    (void)n;
    (void)type;
    (void)arrayType;
    return halvex_ws_create<ns1__Circle>(soap, SOAP_TYPE_ns1__Circle, SOAP_TYPE_ns1__Circle, size);
}

void soap_copy_ns1__Circle(struct soap* soap, int st, int tt, void* p, size_t len, const void* q, size_t n) {
    (void)soap;
    (void)st;
    (void)tt;
    (void)len;
    (void)n;
    if (p != q) *static_cast<ns1__Circle*>(p) = *static_cast<const ns1__Circle*>(q);
}

