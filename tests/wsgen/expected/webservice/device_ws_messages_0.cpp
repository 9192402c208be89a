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

// ---- _ns1__Draw (101) ----
int _ns1__Draw::soap_type() const { return SOAP_TYPE__ns1__Draw; }

void _ns1__Draw::soap_default(struct soap* soap) {
    this->soap = soap;
    this->drawing = nullptr;
    this->copies = 0;
}

void _ns1__Draw::soap_serialize(struct soap* soap) const {
    (void)soap;
    if (!soap_reference(soap, this->drawing, SOAP_TYPE_ns1__Drawing)) this->drawing->soap_serialize(soap);
    soap_embedded(soap, &this->copies, SOAP_TYPE_int);
}

int _ns1__Draw::soap_put(struct soap* soap, const char* tag, const char* type) const {
    int id = soap_embed(soap, this, nullptr, 0, SOAP_TYPE__ns1__Draw);
    if (this->soap_out(soap, tag ? tag : "ns1:Draw", id, type)) return soap->error;
    return soap_putindependent(soap);
}

int _ns1__Draw::soap_out(struct soap* soap, const char* tag, int id, const char* type) const {
    return soap_out__ns1__Draw(soap, tag, id, this, type);
}

void* _ns1__Draw::soap_get(struct soap* soap, const char* tag, const char* type) {
    if (!soap_in__ns1__Draw(soap, tag, this, type) || soap_getindependent(soap)) return nullptr;
    return this;
}

void* _ns1__Draw::soap_in(struct soap* soap, const char* tag, const char* type) {
    return soap_in__ns1__Draw(soap, tag, this, type);
}

_ns1__Draw::~_ns1__Draw() = default;

int soap_out__ns1__Draw(struct soap* soap, const char* tag, int id, const _ns1__Draw* a, const char* type) {
    (void)type;
    id = soap_embedded_id(soap, id, a, SOAP_TYPE__ns1__Draw);
    if (soap_element_begin_out(soap, tag, id, type)) return soap->error;
    if (!a->drawing) {
        if (halvex_ws_out_null(soap, "ns1:drawing")) return soap->error;
    } else if (soap_out_PointerTons1__Drawing(soap, "ns1:drawing", -1, &a->drawing, "")) {
        return soap->error;
    }
    if (soap_out_int(soap, "ns1:copies", -1, &a->copies, "")) return soap->error;
    return soap_element_end_out(soap, tag);
}

_ns1__Draw* soap_in__ns1__Draw(struct soap* soap, const char* tag, _ns1__Draw* a, const char* type) {
    (void)type;
    if (soap_element_begin_in(soap, tag, 0, nullptr)) return nullptr;
    a = static_cast<_ns1__Draw*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE__ns1__Draw, sizeof(_ns1__Draw), soap->type, soap->arrayType, soap_instantiate, nullptr));
    if (!a) return nullptr;
    if (soap->alloced) {
        a->soap_default(soap);
        if (soap->alloced != SOAP_TYPE__ns1__Draw) {
            soap_revert(soap);
            *soap->id = '\0';
            return static_cast<_ns1__Draw*>(a->soap_in(soap, tag, type));
        }
    }
    int flag0 = 1;  // ns1:drawing
    int flag1 = 1;  // ns1:copies
    if (soap->body && !*soap->href) {
        for (;;) {
            soap->error = SOAP_TAG_MISMATCH;
            if (flag0 && soap->error == SOAP_TAG_MISMATCH && soap_in_PointerTons1__Drawing(soap, "ns1:drawing", &a->drawing, "ns1:Drawing")) {
                flag0 = 0;
                continue;
            }
            if (flag1 && soap->error == SOAP_TAG_MISMATCH && soap_in_int(soap, "ns1:copies", &a->copies, "xsd:int")) {
                flag1 = 0;
                continue;
            }
            if (soap->error == SOAP_TAG_MISMATCH) soap->error = soap_ignore_element(soap);
            if (soap->error == SOAP_NO_TAG) break;
            if (soap->error) return nullptr;
        }
        if (soap_element_end_in(soap, tag)) return nullptr;
    } else {
        a = static_cast<_ns1__Draw*>(soap_id_forward(soap, soap->href, a, 0, SOAP_TYPE__ns1__Draw, SOAP_TYPE__ns1__Draw, sizeof(_ns1__Draw), 0, halvex_ws_finsert, nullptr));
        if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    }
    if ((soap->mode & SOAP_XML_STRICT) && (flag0 || flag1)) {
        soap->error = SOAP_OCCURS;
        return nullptr;
    }
    return a;
}

_ns1__Draw* soap_instantiate__ns1__Draw(struct soap* soap, int n, const char* type, const char* arrayType, size_t* size) {
    (void)n;
    (void)type;
    (void)arrayType;
    return halvex_ws_create<_ns1__Draw>(soap, SOAP_TYPE__ns1__Draw, SOAP_TYPE__ns1__Draw, size);
}

void soap_copy__ns1__Draw(struct soap* soap, int st, int tt, void* p, size_t len, const void* q, size_t n) {
    (void)soap;
    (void)st;
    (void)tt;
    (void)len;
    (void)n;
    if (p != q) *static_cast<_ns1__Draw*>(p) = *static_cast<const _ns1__Draw*>(q);
}

// ---- _ns1__DrawResponse (102) ----
int _ns1__DrawResponse::soap_type() const { return SOAP_TYPE__ns1__DrawResponse; }

void _ns1__DrawResponse::soap_default(struct soap* soap) {
    this->soap = soap;
    this->DrawResult = false;
}

void _ns1__DrawResponse::soap_serialize(struct soap* soap) const {
    (void)soap;
}

int _ns1__DrawResponse::soap_put(struct soap* soap, const char* tag, const char* type) const {
    int id = soap_embed(soap, this, nullptr, 0, SOAP_TYPE__ns1__DrawResponse);
    if (this->soap_out(soap, tag ? tag : "ns1:DrawResponse", id, type)) return soap->error;
    return soap_putindependent(soap);
}

int _ns1__DrawResponse::soap_out(struct soap* soap, const char* tag, int id, const char* type) const {
    return soap_out__ns1__DrawResponse(soap, tag, id, this, type);
}

void* _ns1__DrawResponse::soap_get(struct soap* soap, const char* tag, const char* type) {
    if (!soap_in__ns1__DrawResponse(soap, tag, this, type) || soap_getindependent(soap)) return nullptr;
    return this;
}

void* _ns1__DrawResponse::soap_in(struct soap* soap, const char* tag, const char* type) {
    return soap_in__ns1__DrawResponse(soap, tag, this, type);
}

_ns1__DrawResponse::~_ns1__DrawResponse() = default;

int soap_out__ns1__DrawResponse(struct soap* soap, const char* tag, int id, const _ns1__DrawResponse* a, const char* type) {
    (void)type;
    id = soap_embedded_id(soap, id, a, SOAP_TYPE__ns1__DrawResponse);
    if (soap_element_begin_out(soap, tag, id, type)) return soap->error;
    soap_element_result(soap, "ns1:DrawResult");
    if (soap_out_bool(soap, "ns1:DrawResult", -1, &a->DrawResult, "")) return soap->error;
    return soap_element_end_out(soap, tag);
}

_ns1__DrawResponse* soap_in__ns1__DrawResponse(struct soap* soap, const char* tag, _ns1__DrawResponse* a, const char* type) {
    (void)type;
    if (soap_element_begin_in(soap, tag, 0, nullptr)) return nullptr;
    a = static_cast<_ns1__DrawResponse*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE__ns1__DrawResponse, sizeof(_ns1__DrawResponse), soap->type, soap->arrayType, soap_instantiate, nullptr));
    if (!a) return nullptr;
    if (soap->alloced) {
        a->soap_default(soap);
        if (soap->alloced != SOAP_TYPE__ns1__DrawResponse) {
            soap_revert(soap);
            *soap->id = '\0';
            return static_cast<_ns1__DrawResponse*>(a->soap_in(soap, tag, type));
        }
    }
    int flag0 = 1;  // ns1:DrawResult
    if (soap->body && !*soap->href) {
        for (;;) {
            soap->error = SOAP_TAG_MISMATCH;
            if (flag0 && soap->error == SOAP_TAG_MISMATCH && soap_in_bool(soap, "ns1:DrawResult", &a->DrawResult, "xsd:boolean")) {
                flag0 = 0;
                continue;
            }
            if (soap->error == SOAP_TAG_MISMATCH) soap_check_result(soap, "ns1:DrawResult");
            if (soap->error == SOAP_TAG_MISMATCH) soap->error = soap_ignore_element(soap);
            if (soap->error == SOAP_NO_TAG) break;
            if (soap->error) return nullptr;
        }
        if (soap_element_end_in(soap, tag)) return nullptr;
    } else {
        a = static_cast<_ns1__DrawResponse*>(soap_id_forward(soap, soap->href, a, 0, SOAP_TYPE__ns1__DrawResponse, SOAP_TYPE__ns1__DrawResponse, sizeof(_ns1__DrawResponse), 0, halvex_ws_finsert, nullptr));
        if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    }
    if ((soap->mode & SOAP_XML_STRICT) && (flag0)) {
        soap->error = SOAP_OCCURS;
        return nullptr;
    }
    return a;
}

_ns1__DrawResponse* soap_instantiate__ns1__DrawResponse(struct soap* soap, int n, const char* type, const char* arrayType, size_t* size) {
    (void)n;
    (void)type;
    (void)arrayType;
    return halvex_ws_create<_ns1__DrawResponse>(soap, SOAP_TYPE__ns1__DrawResponse, SOAP_TYPE__ns1__DrawResponse, size);
}

void soap_copy__ns1__DrawResponse(struct soap* soap, int st, int tt, void* p, size_t len, const void* q, size_t n) {
    (void)soap;
    (void)st;
    (void)tt;
    (void)len;
    (void)n;
    if (p != q) *static_cast<_ns1__DrawResponse*>(p) = *static_cast<const _ns1__DrawResponse*>(q);
}

