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

// ---- ns1__Drawing (22) ----
int ns1__Drawing::soap_type() const { return SOAP_TYPE_ns1__Drawing; }

void ns1__Drawing::soap_default(struct soap* soap) {
    this->soap = soap;
    this->shape.clear();
    this->labels.clear();
    this->background = nullptr;
    this->thumbnail = nullptr;
}

void ns1__Drawing::soap_serialize(struct soap* soap) const {
    (void)soap;
    soap_serialize_std__vectorTemplateOfPointerTons1__Shape(soap, &this->shape);
    if (!soap_reference(soap, this->background, SOAP_TYPE_ns1__Shape)) this->background->soap_serialize(soap);
    if (!soap_reference(soap, this->thumbnail, SOAP_TYPE_xsd__base64Binary)) this->thumbnail->soap_serialize(soap);
}

int ns1__Drawing::soap_put(struct soap* soap, const char* tag, const char* type) const {
    int id = soap_embed(soap, this, nullptr, 0, SOAP_TYPE_ns1__Drawing);
    if (this->soap_out(soap, tag ? tag : "ns1:Drawing", id, type)) return soap->error;
    return soap_putindependent(soap);
}

int ns1__Drawing::soap_out(struct soap* soap, const char* tag, int id, const char* type) const {
    return soap_out_ns1__Drawing(soap, tag, id, this, type);
}

void* ns1__Drawing::soap_get(struct soap* soap, const char* tag, const char* type) {
    if (!soap_in_ns1__Drawing(soap, tag, this, type) || soap_getindependent(soap)) return nullptr;
    return this;
}

void* ns1__Drawing::soap_in(struct soap* soap, const char* tag, const char* type) {
    return soap_in_ns1__Drawing(soap, tag, this, type);
}

ns1__Drawing::~ns1__Drawing() = default;

int soap_out_ns1__Drawing(struct soap* soap, const char* tag, int id, const ns1__Drawing* a, const char* type) {
    (void)type;
    id = soap_embedded_id(soap, id, a, SOAP_TYPE_ns1__Drawing);
    if (soap_element_begin_out(soap, tag, id, type)) return soap->error;
    if (soap_out_std__vectorTemplateOfPointerTons1__Shape(soap, "ns1:shape", -1, &a->shape, "")) return soap->error;
    if (soap_out_std__vectorTemplateOfstd__string(soap, "ns1:labels", -1, &a->labels, "")) return soap->error;
    if (!a->background) {
        if (halvex_ws_out_null(soap, "ns1:background")) return soap->error;
    } else if (soap_out_PointerTons1__Shape(soap, "ns1:background", -1, &a->background, "")) {
        return soap->error;
    }
    if (soap_out_PointerToxsd__base64Binary(soap, "ns1:thumbnail", -1, &a->thumbnail, "")) return soap->error;
    return soap_element_end_out(soap, tag);
}

ns1__Drawing* soap_in_ns1__Drawing(struct soap* soap, const char* tag, ns1__Drawing* a, const char* type) {
    (void)type;
    if (soap_element_begin_in(soap, tag, 0, nullptr)) return nullptr;
    a = static_cast<ns1__Drawing*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_ns1__Drawing, sizeof(ns1__Drawing), soap->type, soap->arrayType, soap_instantiate, nullptr));
    if (!a) return nullptr;
    if (soap->alloced) {
        a->soap_default(soap);
        if (soap->alloced != SOAP_TYPE_ns1__Drawing) {
            soap_revert(soap);
            *soap->id = '\0';
            return static_cast<ns1__Drawing*>(a->soap_in(soap, tag, type));
        }
    }
    int flag0 = 1;  // ns1:background
    int flag1 = 1;  // ns1:thumbnail
    if (soap->body && !*soap->href) {
        for (;;) {
            soap->error = SOAP_TAG_MISMATCH;
            if (soap->error == SOAP_TAG_MISMATCH && soap_in_std__vectorTemplateOfPointerTons1__Shape(soap, "ns1:shape", &a->shape, "ns1:Shape")) continue;
            if (soap->error == SOAP_TAG_MISMATCH && soap_in_std__vectorTemplateOfstd__string(soap, "ns1:labels", &a->labels, "xsd:string")) continue;
            if (flag0 && soap->error == SOAP_TAG_MISMATCH && soap_in_PointerTons1__Shape(soap, "ns1:background", &a->background, "ns1:Shape")) {
                flag0 = 0;
                continue;
            }
            if (flag1 && soap->error == SOAP_TAG_MISMATCH && soap_in_PointerToxsd__base64Binary(soap, "ns1:thumbnail", &a->thumbnail, "xsd:base64Binary")) {
                flag1 = 0;
                continue;
            }
            if (soap->error == SOAP_TAG_MISMATCH) soap->error = soap_ignore_element(soap);
            if (soap->error == SOAP_NO_TAG) break;
            if (soap->error) return nullptr;
        }
        if (soap_element_end_in(soap, tag)) return nullptr;
    } else {
        a = static_cast<ns1__Drawing*>(soap_id_forward(soap, soap->href, a, 0, SOAP_TYPE_ns1__Drawing, SOAP_TYPE_ns1__Drawing, sizeof(ns1__Drawing), 0, halvex_ws_finsert, nullptr));
        if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    }
    if ((soap->mode & SOAP_XML_STRICT) && (flag0)) {
        soap->error = SOAP_OCCURS;
        return nullptr;
    }
    return a;
}

ns1__Drawing* soap_instantiate_ns1__Drawing(struct soap* soap, int n, const char* type, const char* arrayType, size_t* size) {
    (void)n;
    (void)type;
    (void)arrayType;
    return halvex_ws_create<ns1__Drawing>(soap, SOAP_TYPE_ns1__Drawing, SOAP_TYPE_ns1__Drawing, size);
}

void soap_copy_ns1__Drawing(struct soap* soap, int st, int tt, void* p, size_t len, const void* q, size_t n) {
    (void)soap;
    (void)st;
    (void)tt;
    (void)len;
    (void)n;
    if (p != q) *static_cast<ns1__Drawing*>(p) = *static_cast<const ns1__Drawing*>(q);
}

