// Generated from the device_ws schema by webservice/gen/wsgen.py. Do not edit.
#include "webservice/device_ws_types.h"

#include <new>

// ---- ns1__Colour (40) ----
static const struct soap_code_map soap_codes_ns1__Colour[] = {
    {0, "red"},
    {1, "green"},
    {2, "blue"},
    {0, nullptr}};

const char* soap_ns1__Colour2s(struct soap* soap, enum ns1__Colour n) {
    return halvex_ws_enum2s(soap, soap_codes_ns1__Colour, static_cast<long>(n));
}

int soap_s2ns1__Colour(struct soap* soap, const char* s, enum ns1__Colour* a) {
    long v = 0;
    if (halvex_ws_s2enum(soap, s, soap_codes_ns1__Colour, 2, &v)) return soap->error;
    *a = static_cast<enum ns1__Colour>(v);
    return SOAP_OK;
}

int soap_out_ns1__Colour(struct soap* soap, const char* tag, int id, const enum ns1__Colour* a, const char* type) {
    if (soap_element_begin_out(soap, tag, soap_embedded_id(soap, id, a, SOAP_TYPE_ns1__Colour), type) ||
        soap_send(soap, soap_ns1__Colour2s(soap, *a)))
        return soap->error;
    return soap_element_end_out(soap, tag);
}

enum ns1__Colour* soap_in_ns1__Colour(struct soap* soap, const char* tag, enum ns1__Colour* a, const char* type) {
    if (soap_element_begin_in(soap, tag, 0, type)) return nullptr;
    a = static_cast<enum ns1__Colour*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_ns1__Colour, sizeof(enum ns1__Colour), nullptr, nullptr, nullptr, nullptr));
    if (!a) return nullptr;
    if (soap->body && !*soap->href) {
        if (soap_s2ns1__Colour(soap, soap_value(soap), a) || soap_element_end_in(soap, tag)) return nullptr;
        return a;
    }
    a = static_cast<enum ns1__Colour*>(soap_id_forward(soap, soap->href, a, 0, SOAP_TYPE_ns1__Colour, SOAP_TYPE_ns1__Colour, sizeof(enum ns1__Colour), 0, nullptr, nullptr));
    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    return a;
}

// ---- PointerTons1__Shape (30) ----
int soap_out_PointerTons1__Shape(struct soap* soap, const char* tag, int id, ns1__Shape* const* a, const char* type) {
    id = soap_element_id(soap, tag, id, *a, nullptr, 0, type, SOAP_TYPE_ns1__Shape, nullptr);
    if (id < 0) return soap->error;
    return (*a)->soap_out(soap, tag, id, type);
}

ns1__Shape** soap_in_PointerTons1__Shape(struct soap* soap, const char* tag, ns1__Shape** a, const char* type) {
    (void)type;
    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;
    if (!a && !(a = static_cast<ns1__Shape**>(soap_malloc(soap, sizeof(ns1__Shape*))))) return nullptr;
    *a = nullptr;
    if (!soap->null && *soap->href != '#') {
        soap_revert(soap);
        if (!(*a = soap_instantiate_ns1__Shape(soap, -1, soap->type, soap->arrayType, nullptr))) return nullptr;
        (*a)->soap_default(soap);
        if (!(*a)->soap_in(soap, tag, nullptr)) return nullptr;
        return a;
    }
    ns1__Shape** r = static_cast<ns1__Shape**>(soap_id_lookup(soap, soap->href, reinterpret_cast<void**>(a), SOAP_TYPE_ns1__Shape, sizeof(ns1__Shape), 0, nullptr));
    if (!r && soap->error == SOAP_HREF) {
        soap->error = SOAP_OK;
        r = static_cast<ns1__Shape**>(soap_id_lookup(soap, soap->href, reinterpret_cast<void**>(a), SOAP_TYPE_ns1__Circle, sizeof(ns1__Circle), 0, nullptr));
    }
    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    return r;
}

// ---- PointerTotime (33) ----
int soap_out_PointerTotime(struct soap* soap, const char* tag, int id, time_t* const* a, const char* type) {
    id = soap_element_id(soap, tag, id, *a, nullptr, 0, type, SOAP_TYPE_time, nullptr);
    if (id < 0) return soap->error;
    return soap_out_dateTime(soap, tag, id, *a, type);
}

time_t** soap_in_PointerTotime(struct soap* soap, const char* tag, time_t** a, const char* type) {
    (void)type;
    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;
    if (!a && !(a = static_cast<time_t**>(soap_malloc(soap, sizeof(time_t*))))) return nullptr;
    *a = nullptr;
    if (!soap->null && *soap->href != '#') {
        soap_revert(soap);
        if (!(*a = soap_in_dateTime(soap, tag, nullptr, "xsd:dateTime"))) return nullptr;
        return a;
    }
    time_t** r = static_cast<time_t**>(soap_id_lookup(soap, soap->href, reinterpret_cast<void**>(a), SOAP_TYPE_time, sizeof(time_t), 0, nullptr));
    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    return r;
}

// ---- PointerToxsd__base64Binary (34) ----
int soap_out_PointerToxsd__base64Binary(struct soap* soap, const char* tag, int id, xsd__base64Binary* const* a, const char* type) {
    id = soap_element_id(soap, tag, id, *a, *a ? (*a)->__ptr : nullptr, *a ? 1 : 0, type, SOAP_TYPE_xsd__base64Binary, nullptr);
    if (id < 0) return soap->error;
    return (*a)->soap_out(soap, tag, id, type);
}

xsd__base64Binary** soap_in_PointerToxsd__base64Binary(struct soap* soap, const char* tag, xsd__base64Binary** a, const char* type) {
    (void)type;
    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;
    if (!a && !(a = static_cast<xsd__base64Binary**>(soap_malloc(soap, sizeof(xsd__base64Binary*))))) return nullptr;
    *a = nullptr;
    if (!soap->null && *soap->href != '#') {
        soap_revert(soap);
        if (!(*a = soap_instantiate_xsd__base64Binary(soap, -1, soap->type, soap->arrayType, nullptr))) return nullptr;
        (*a)->soap_default(soap);
        if (!(*a)->soap_in(soap, tag, nullptr)) return nullptr;
        return a;
    }
    xsd__base64Binary** r = static_cast<xsd__base64Binary**>(soap_id_lookup(soap, soap->href, reinterpret_cast<void**>(a), SOAP_TYPE_xsd__base64Binary, sizeof(xsd__base64Binary), 0, nullptr));
    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    return r;
}

// ---- PointerTons1__Drawing (35) ----
int soap_out_PointerTons1__Drawing(struct soap* soap, const char* tag, int id, ns1__Drawing* const* a, const char* type) {
    id = soap_element_id(soap, tag, id, *a, nullptr, 0, type, SOAP_TYPE_ns1__Drawing, nullptr);
    if (id < 0) return soap->error;
    return (*a)->soap_out(soap, tag, id, type);
}

ns1__Drawing** soap_in_PointerTons1__Drawing(struct soap* soap, const char* tag, ns1__Drawing** a, const char* type) {
    (void)type;
    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;
    if (!a && !(a = static_cast<ns1__Drawing**>(soap_malloc(soap, sizeof(ns1__Drawing*))))) return nullptr;
    *a = nullptr;
    if (!soap->null && *soap->href != '#') {
        soap_revert(soap);
        if (!(*a = soap_instantiate_ns1__Drawing(soap, -1, soap->type, soap->arrayType, nullptr))) return nullptr;
        (*a)->soap_default(soap);
        if (!(*a)->soap_in(soap, tag, nullptr)) return nullptr;
        return a;
    }
    ns1__Drawing** r = static_cast<ns1__Drawing**>(soap_id_lookup(soap, soap->href, reinterpret_cast<void**>(a), SOAP_TYPE_ns1__Drawing, sizeof(ns1__Drawing), 0, nullptr));
    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    return r;
}

// ---- std__vectorTemplateOfPointerTons1__Shape (31) ----
void soap_serialize_std__vectorTemplateOfPointerTons1__Shape(struct soap* soap, const std::vector<ns1__Shape*>* a) {
    for (ns1__Shape* item : *a)
        if (!soap_reference(soap, item, SOAP_TYPE_ns1__Shape)) item->soap_serialize(soap);
}

int soap_out_std__vectorTemplateOfPointerTons1__Shape(struct soap* soap, const char* tag, int id, const std::vector<ns1__Shape*>* a, const char* type) {
    (void)id;
    (void)type;
    for (ns1__Shape* item : *a) {
        int i = soap_element_id(soap, tag, -1, item, nullptr, 0, "", SOAP_TYPE_ns1__Shape, nullptr);
        if (i < 0) {
            if (soap->error) return soap->error;
            continue;
        }
        if (item->soap_out(soap, tag, i, "")) return soap->error;
    }
    return SOAP_OK;
}

std::vector<ns1__Shape*>* soap_in_std__vectorTemplateOfPointerTons1__Shape(struct soap* soap, const char* tag, std::vector<ns1__Shape*>* a, const char* type) {
    (void)type;
    bool got = false;
    for (;;) {
        if (soap_element_begin_in(soap, tag, 1, nullptr)) break;
        soap_revert(soap);
        if (!a && !(a = soap_new_std__vectorTemplateOfPointerTons1__Shape(soap, -1))) return nullptr;
        if (a->size() >= soap->maxoccurs) {  // a hostile reply must not exhaust memory
            soap->error = SOAP_OCCURS;
            return nullptr;
        }
        ns1__Shape* item = nullptr;
        if (*soap->id || *soap->href == '#') {
            if (!soap_id_forward(soap, *soap->id ? soap->id : soap->href, a, a->size(), SOAP_TYPE_ns1__Shape, SOAP_TYPE_std__vectorTemplateOfPointerTons1__Shape, sizeof(ns1__Shape), 1, halvex_ws_finsert, nullptr))
                break;
            if (!soap_in_PointerTons1__Shape(soap, tag, nullptr, "ns1:Shape")) break;
        } else if (!soap_in_PointerTons1__Shape(soap, tag, &item, "ns1:Shape")) {
            break;
        }
        a->push_back(item);
        got = true;
    }
    if (got && (soap->error == SOAP_TAG_MISMATCH || soap->error == SOAP_NO_TAG)) {
        soap->error = SOAP_OK;
        return a;
    }
    return nullptr;
}

std::vector<ns1__Shape*>* soap_instantiate_std__vectorTemplateOfPointerTons1__Shape(struct soap* soap, int n, const char* type, const char* arrayType, size_t* size) {
    (void)n;
    (void)type;
    (void)arrayType;
    struct soap_clist* cp = soap_link(soap, SOAP_TYPE_std__vectorTemplateOfPointerTons1__Shape, -1, soap_fdelete);
    if (!cp) return nullptr;
    std::vector<ns1__Shape*>* p = new (std::nothrow) std::vector<ns1__Shape*>;
    if (!p) {
        soap->error = SOAP_EOM;
        return nullptr;
    }
    cp->ptr = p;
    if (size) *size = sizeof(std::vector<ns1__Shape*>);
    return p;
}

std::vector<ns1__Shape*>* soap_new_std__vectorTemplateOfPointerTons1__Shape(struct soap* soap, int n) {
    return soap_instantiate_std__vectorTemplateOfPointerTons1__Shape(soap, n, nullptr, nullptr, nullptr);
}

// ---- std__vectorTemplateOfstd__string (32) ----
int soap_out_std__vectorTemplateOfstd__string(struct soap* soap, const char* tag, int id, const std::vector<std::string>* a, const char* type) {
    (void)id;
    (void)type;
    for (const std::string& item : *a)
        if (soap_out_std__string(soap, tag, -1, &item, "")) return soap->error;
    return SOAP_OK;
}

std::vector<std::string>* soap_in_std__vectorTemplateOfstd__string(struct soap* soap, const char* tag, std::vector<std::string>* a, const char* type) {
    (void)type;
    bool got = false;
    for (;;) {
        if (soap_element_begin_in(soap, tag, 1, nullptr)) break;
        soap_revert(soap);
        if (!a && !(a = soap_new_std__vectorTemplateOfstd__string(soap, -1))) return nullptr;
        if (a->size() >= soap->maxoccurs) {  // a hostile reply must not exhaust memory
            soap->error = SOAP_OCCURS;
            return nullptr;
        }
        std::string item;
        if (*soap->id || *soap->href == '#') {
            if (!soap_id_forward(soap, *soap->id ? soap->id : soap->href, a, a->size(), SOAP_TYPE_std__string, SOAP_TYPE_std__vectorTemplateOfstd__string, sizeof(std::string), 0, halvex_ws_finsert, nullptr))
                break;
            if (!soap_in_std__string(soap, tag, nullptr, "xsd:string")) break;
        } else if (!soap_in_std__string(soap, tag, &item, "xsd:string")) {
            break;
        }
        a->push_back(item);
        soap_update_pointers(soap, reinterpret_cast<const char*>(&a->back()), reinterpret_cast<const char*>(&item), sizeof(std::string));
        got = true;
    }
    if (got && (soap->error == SOAP_TAG_MISMATCH || soap->error == SOAP_NO_TAG)) {
        soap->error = SOAP_OK;
        return a;
    }
    return nullptr;
}

std::vector<std::string>* soap_instantiate_std__vectorTemplateOfstd__string(struct soap* soap, int n, const char* type, const char* arrayType, size_t* size) {
    (void)n;
    (void)type;
    (void)arrayType;
    struct soap_clist* cp = soap_link(soap, SOAP_TYPE_std__vectorTemplateOfstd__string, -1, soap_fdelete);
    if (!cp) return nullptr;
    std::vector<std::string>* p = new (std::nothrow) std::vector<std::string>;
    if (!p) {
        soap->error = SOAP_EOM;
        return nullptr;
    }
    cp->ptr = p;
    if (size) *size = sizeof(std::vector<std::string>);
    return p;
}

std::vector<std::string>* soap_new_std__vectorTemplateOfstd__string(struct soap* soap, int n) {
    return soap_instantiate_std__vectorTemplateOfstd__string(soap, n, nullptr, nullptr, nullptr);
}

