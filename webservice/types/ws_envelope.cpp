// SOAP envelope records (header and fault), the fault accessors that the engine
// calls, and the generic parts of the element dispatch.
#include "webservice/device_ws_types.h"

#include <new>

namespace {

template <typename T>
T* new_record(struct soap* soap, int type_id, size_t* size) {
    struct soap_clist* cp = soap_link(soap, type_id, -1, soap_fdelete);
    if (!cp) return nullptr;
    T* p = new (std::nothrow) T();
    if (!p) {
        soap->error = SOAP_EOM;
        return nullptr;
    }
    cp->ptr = p;
    if (size) *size = sizeof(T);
    return p;
}

// Common frame of the record readers: begin, enter, then the member loop `body`.
template <typename T, typename Body>
T* read_record(struct soap* soap, const char* tag, T* a, const char* type, int type_id, Body body) {
    if (soap_element_begin_in(soap, tag, 0, type)) return nullptr;
    a = static_cast<T*>(soap_id_enter(soap, soap->id, a, type_id, sizeof(T), nullptr, nullptr, nullptr, nullptr));
    if (!a) return nullptr;
    *a = T();
    if (soap->body && !*soap->href) {
        for (;;) {
            soap->error = SOAP_TAG_MISMATCH;
            body(a);
            if (soap->error == SOAP_OK) continue;
            if (soap->error == SOAP_TAG_MISMATCH) soap->error = soap_ignore_element(soap);
            if (soap->error == SOAP_NO_TAG) break;
            if (soap->error) return nullptr;
        }
        if (soap_element_end_in(soap, tag)) return nullptr;
        return a;
    }
    a = static_cast<T*>(soap_id_forward(soap, soap->href, a, 0, type_id, type_id, sizeof(T), 0, nullptr, nullptr));
    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    return a;
}

template <typename T, typename Reader>
T** read_record_pointer(struct soap* soap, const char* tag, T** a, int type_id, Reader reader) {
    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;
    if (!a && !(a = static_cast<T**>(soap_malloc(soap, sizeof(T*))))) return nullptr;
    *a = nullptr;
    if (soap->null || *soap->href == '#') {
        a = static_cast<T**>(soap_id_lookup(soap, soap->href, reinterpret_cast<void**>(a), type_id, sizeof(T), 0, nullptr));
        if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
        return a;
    }
    soap_revert(soap);
    if (!(*a = reader(soap, tag, nullptr, nullptr))) return nullptr;
    return a;
}

// Tries one member of a record's member loop: `ok` tells whether the element was taken.
inline bool taken(struct soap* soap, const void* result, int& flag) {
    if (!result) return false;
    flag = 0;
    soap->error = SOAP_OK;
    return true;
}

thread_local int t_subcode_depth = 0;

}  // namespace

// ---- creation ----

struct SOAP_ENV__Header* soap_instantiate_SOAP_ENV__Header(struct soap* soap, int, const char*, const char*, size_t* size) {
    return new_record<SOAP_ENV__Header>(soap, SOAP_TYPE_SOAP_ENV__Header, size);
}
struct SOAP_ENV__Fault* soap_instantiate_SOAP_ENV__Fault(struct soap* soap, int, const char*, const char*, size_t* size) {
    return new_record<SOAP_ENV__Fault>(soap, SOAP_TYPE_SOAP_ENV__Fault, size);
}
struct SOAP_ENV__Code* soap_instantiate_SOAP_ENV__Code(struct soap* soap, int, const char*, const char*, size_t* size) {
    return new_record<SOAP_ENV__Code>(soap, SOAP_TYPE_SOAP_ENV__Code, size);
}
struct SOAP_ENV__Reason* soap_instantiate_SOAP_ENV__Reason(struct soap* soap, int, const char*, const char*, size_t* size) {
    return new_record<SOAP_ENV__Reason>(soap, SOAP_TYPE_SOAP_ENV__Reason, size);
}
struct SOAP_ENV__Detail* soap_instantiate_SOAP_ENV__Detail(struct soap* soap, int, const char*, const char*, size_t* size) {
    return new_record<SOAP_ENV__Detail>(soap, SOAP_TYPE_SOAP_ENV__Detail, size);
}
struct SOAP_ENV__Fault* soap_new_SOAP_ENV__Fault(struct soap* soap, int n) {
    return soap_instantiate_SOAP_ENV__Fault(soap, n, nullptr, nullptr, nullptr);
}
struct SOAP_ENV__Reason* soap_new_SOAP_ENV__Reason(struct soap* soap, int n) {
    return soap_instantiate_SOAP_ENV__Reason(soap, n, nullptr, nullptr, nullptr);
}
struct SOAP_ENV__Detail* soap_new_SOAP_ENV__Detail(struct soap* soap, int n) {
    return soap_instantiate_SOAP_ENV__Detail(soap, n, nullptr, nullptr, nullptr);
}
struct SOAP_ENV__Code* soap_new_SOAP_ENV__Code(struct soap* soap, int n) {
    return soap_instantiate_SOAP_ENV__Code(soap, n, nullptr, nullptr, nullptr);
}

// ---- header ----

int soap_out_SOAP_ENV__Header(struct soap* soap, const char* tag, int id, const struct SOAP_ENV__Header* a,
                              const char* type) {
    (void)type;
    if (soap_element_begin_out(soap, tag, soap_embedded_id(soap, id, a, SOAP_TYPE_SOAP_ENV__Header), nullptr))
        return soap->error;
    return soap_element_end_out(soap, tag);
}

struct SOAP_ENV__Header* soap_in_SOAP_ENV__Header(struct soap* soap, const char* tag, struct SOAP_ENV__Header* a,
                                                  const char* type) {
    return read_record(soap, tag, a, type, SOAP_TYPE_SOAP_ENV__Header, [](SOAP_ENV__Header*) {});
}

// ---- fault ----

struct SOAP_ENV__Code** soap_in_PointerToSOAP_ENV__Code(struct soap* soap, const char* tag, struct SOAP_ENV__Code** a,
                                                        const char*) {
    return read_record_pointer(soap, tag, a, SOAP_TYPE_SOAP_ENV__Code, soap_in_SOAP_ENV__Code);
}
struct SOAP_ENV__Reason** soap_in_PointerToSOAP_ENV__Reason(struct soap* soap, const char* tag,
                                                            struct SOAP_ENV__Reason** a, const char*) {
    return read_record_pointer(soap, tag, a, SOAP_TYPE_SOAP_ENV__Reason, soap_in_SOAP_ENV__Reason);
}
struct SOAP_ENV__Detail** soap_in_PointerToSOAP_ENV__Detail(struct soap* soap, const char* tag,
                                                            struct SOAP_ENV__Detail** a, const char*) {
    return read_record_pointer(soap, tag, a, SOAP_TYPE_SOAP_ENV__Detail, soap_in_SOAP_ENV__Detail);
}

struct SOAP_ENV__Fault* soap_in_SOAP_ENV__Fault(struct soap* soap, const char* tag, struct SOAP_ENV__Fault* a,
                                                const char* type) {
    int f_code = 1, f_string = 1, f_actor = 1, f_detail = 1, f_code12 = 1, f_reason = 1, f_node = 1, f_role = 1,
        f_detail12 = 1;
    return read_record(soap, tag, a, type, SOAP_TYPE_SOAP_ENV__Fault, [&](SOAP_ENV__Fault* r) {
        auto str_ok = [&] { return soap->error == SOAP_TAG_MISMATCH || soap->error == SOAP_NO_TAG; };
        if (f_code && taken(soap, soap_in__QName(soap, "faultcode", &r->faultcode, "xsd:QName"), f_code)) return;
        if (f_string && str_ok() && taken(soap, soap_in_string(soap, "faultstring", &r->faultstring, "xsd:string"), f_string)) return;
        if (f_actor && str_ok() && taken(soap, soap_in_string(soap, "faultactor", &r->faultactor, "xsd:string"), f_actor)) return;
        if (f_detail && soap->error == SOAP_TAG_MISMATCH &&
            taken(soap, soap_in_PointerToSOAP_ENV__Detail(soap, "detail", &r->detail, "xsd:string"), f_detail)) return;
        if (f_code12 && soap->error == SOAP_TAG_MISMATCH &&
            taken(soap, soap_in_PointerToSOAP_ENV__Code(soap, "SOAP-ENV:Code", &r->SOAP_ENV__Code, nullptr), f_code12)) return;
        if (f_reason && soap->error == SOAP_TAG_MISMATCH &&
            taken(soap, soap_in_PointerToSOAP_ENV__Reason(soap, "SOAP-ENV:Reason", &r->SOAP_ENV__Reason, nullptr), f_reason)) return;
        if (f_node && str_ok() && taken(soap, soap_in_string(soap, "SOAP-ENV:Node", &r->SOAP_ENV__Node, "xsd:string"), f_node)) return;
        if (f_role && str_ok() && taken(soap, soap_in_string(soap, "SOAP-ENV:Role", &r->SOAP_ENV__Role, "xsd:string"), f_role)) return;
        if (f_detail12 && soap->error == SOAP_TAG_MISMATCH &&
            taken(soap, soap_in_PointerToSOAP_ENV__Detail(soap, "SOAP-ENV:Detail", &r->SOAP_ENV__Detail, nullptr), f_detail12)) return;
    });
}

struct SOAP_ENV__Code* soap_in_SOAP_ENV__Code(struct soap* soap, const char* tag, struct SOAP_ENV__Code* a,
                                              const char* type) {
    // Subcodes nest; a hostile reply must not drive the reader's recursion without bound.
    if (t_subcode_depth >= kHalvexWsMaxSubcodeDepth) {
        soap->error = SOAP_LEVEL;
        return nullptr;
    }
    ++t_subcode_depth;
    int f_value = 1, f_sub = 1;
    SOAP_ENV__Code* r = read_record(soap, tag, a, type, SOAP_TYPE_SOAP_ENV__Code, [&](SOAP_ENV__Code* c) {
        if (f_value && taken(soap, soap_in__QName(soap, "SOAP-ENV:Value", &c->SOAP_ENV__Value, "xsd:QName"), f_value)) return;
        if (f_sub && soap->error == SOAP_TAG_MISMATCH &&
            taken(soap, soap_in_PointerToSOAP_ENV__Code(soap, "SOAP-ENV:Subcode", &c->SOAP_ENV__Subcode, nullptr), f_sub)) return;
    });
    --t_subcode_depth;
    return r;
}

struct SOAP_ENV__Reason* soap_in_SOAP_ENV__Reason(struct soap* soap, const char* tag, struct SOAP_ENV__Reason* a,
                                                  const char* type) {
    int f_text = 1;
    return read_record(soap, tag, a, type, SOAP_TYPE_SOAP_ENV__Reason, [&](SOAP_ENV__Reason* r) {
        if (f_text && (soap->error == SOAP_TAG_MISMATCH || soap->error == SOAP_NO_TAG) &&
            taken(soap, soap_in_string(soap, "SOAP-ENV:Text", &r->SOAP_ENV__Text, "xsd:string"), f_text)) return;
    });
}

struct SOAP_ENV__Detail* soap_in_SOAP_ENV__Detail(struct soap* soap, const char* tag, struct SOAP_ENV__Detail* a,
                                                  const char* type) {
    int f_fault = 1, f_any = 1;
    return read_record(soap, tag, a, type, SOAP_TYPE_SOAP_ENV__Detail, [&](SOAP_ENV__Detail* d) {
        if (f_fault && (d->fault = soap_getelement(soap, nullptr, &d->__type)) != nullptr) {
            f_fault = 0;
            soap->error = SOAP_OK;
            return;
        }
        if (f_any && (soap->error == SOAP_TAG_MISMATCH || soap->error == SOAP_NO_TAG) &&
            taken(soap, soap_inliteral(soap, "-any", &d->__any), f_any)) return;
    });
}

// ---- accessors the engine calls ----

void soap_header(struct soap* soap) {
    if (!soap->header) soap->header = soap_instantiate_SOAP_ENV__Header(soap, -1, nullptr, nullptr, nullptr);
}

void soap_fault(struct soap* soap) {
    if (!soap->fault && !(soap->fault = soap_new_SOAP_ENV__Fault(soap, -1))) return;
    if (soap->version == 2 && !soap->fault->SOAP_ENV__Code) soap->fault->SOAP_ENV__Code = soap_new_SOAP_ENV__Code(soap, -1);
    if (soap->version == 2 && !soap->fault->SOAP_ENV__Reason)
        soap->fault->SOAP_ENV__Reason = soap_new_SOAP_ENV__Reason(soap, -1);
}

namespace {
// The engine writes through the addresses it gets; when a record cannot be
// allocated it still gets a usable (per-thread scratch) address.
thread_local const char* t_scratch = nullptr;
const char** scratch() {
    t_scratch = nullptr;
    return &t_scratch;
}
}  // namespace

HALVEX_WS_HOOK const char** soap_faultcode(struct soap* soap) {
    soap_fault(soap);
    if (!soap->fault) return scratch();
    if (soap->version == 2 && soap->fault->SOAP_ENV__Code)
        return const_cast<const char**>(&soap->fault->SOAP_ENV__Code->SOAP_ENV__Value);
    return const_cast<const char**>(&soap->fault->faultcode);
}

HALVEX_WS_HOOK const char** soap_faultsubcode(struct soap* soap) {
    soap_fault(soap);
    if (!soap->fault) return scratch();
    if (soap->version == 2 && soap->fault->SOAP_ENV__Code) {
        SOAP_ENV__Code* code = soap->fault->SOAP_ENV__Code;
        if (!code->SOAP_ENV__Subcode && !(code->SOAP_ENV__Subcode = soap_new_SOAP_ENV__Code(soap, -1))) return scratch();
        return const_cast<const char**>(&code->SOAP_ENV__Subcode->SOAP_ENV__Value);
    }
    return const_cast<const char**>(&soap->fault->faultcode);
}

const char* soap_check_faultsubcode(struct soap* soap) {
    soap_fault(soap);
    if (!soap->fault) return nullptr;
    if (soap->version == 2) {
        const SOAP_ENV__Code* code = soap->fault->SOAP_ENV__Code;
        return code && code->SOAP_ENV__Subcode ? code->SOAP_ENV__Subcode->SOAP_ENV__Value : nullptr;
    }
    return soap->fault->faultcode;
}

HALVEX_WS_HOOK const char* soap_fault_subcode(struct soap* soap) { return soap_check_faultsubcode(soap); }

HALVEX_WS_HOOK const char** soap_faultstring(struct soap* soap) {
    soap_fault(soap);
    if (!soap->fault) return scratch();
    if (soap->version == 2 && soap->fault->SOAP_ENV__Reason)
        return const_cast<const char**>(&soap->fault->SOAP_ENV__Reason->SOAP_ENV__Text);
    return const_cast<const char**>(&soap->fault->faultstring);
}

HALVEX_WS_HOOK const char* soap_fault_string(struct soap* soap) { return *soap_faultstring(soap); }

HALVEX_WS_HOOK const char** soap_faultdetail(struct soap* soap) {
    soap_fault(soap);
    if (!soap->fault) return scratch();
    SOAP_ENV__Detail** slot = soap->version == 2 ? &soap->fault->SOAP_ENV__Detail : &soap->fault->detail;
    if (!*slot && !(*slot = soap_new_SOAP_ENV__Detail(soap, -1))) return scratch();
    return const_cast<const char**>(&(*slot)->__any);
}

HALVEX_WS_HOOK const char* soap_fault_detail(struct soap* soap) { return *soap_faultdetail(soap); }

HALVEX_WS_HOOK int soap_getheader(struct soap* soap) {
    soap->part = SOAP_IN_HEADER;
    soap->header = soap_in_SOAP_ENV__Header(soap, "SOAP-ENV:Header", soap->header, nullptr);
    soap->part = SOAP_END_HEADER;
    return soap->header == nullptr;
}

HALVEX_WS_HOOK int soap_putheader(struct soap* soap) {
    if (soap->version && soap->header) {
        soap->part = SOAP_IN_HEADER;
        if (soap_out_SOAP_ENV__Header(soap, "SOAP-ENV:Header", 0, soap->header, nullptr)) return soap->error;
        soap->part = SOAP_END_HEADER;
    }
    return SOAP_OK;
}

HALVEX_WS_HOOK void soap_serializeheader(struct soap* soap) { (void)soap; }

HALVEX_WS_HOOK int soap_getfault(struct soap* soap) {
    soap->fault = soap_in_SOAP_ENV__Fault(soap, "SOAP-ENV:Fault", nullptr, nullptr);
    if (soap->fault && soap_getindependent(soap)) soap->fault = nullptr;
    return soap->fault == nullptr;
}

// This program never sends a fault.
HALVEX_WS_HOOK int soap_putfault(struct soap* soap) {
    (void)soap;
    return SOAP_OK;
}

HALVEX_WS_HOOK void soap_serializefault(struct soap* soap) { (void)soap; }

// ---- generic dispatch helpers ----

int soap_getindependent(struct soap* soap) {
    int t;
    if (soap->version == 1) {
        // An element that no name matches ends the loop with SOAP_TAG_MISMATCH, which
        // fails the read of the whole message.
        for (;;) {
            if (!soap_getelement(soap, nullptr, &t) && (soap->error || soap_ignore_element(soap))) break;
        }
    }
    if (soap->error == SOAP_NO_TAG || soap->error == SOAP_EOF) soap->error = SOAP_OK;
    return soap->error;
}

int soap_putindependent(struct soap* soap) {
    if (soap->version == 1 && soap->encodingStyle && !(soap->mode & (SOAP_XML_TREE | SOAP_XML_GRAPH)))
        for (int i = 0; i < SOAP_PTRHASH; i++)
            for (struct soap_plist* pp = soap->pht[i]; pp; pp = pp->next)
                if (pp->mark1 == 2 || pp->mark2 == 2)
                    if (soap_putelement(soap, pp->ptr, "id", pp->id, pp->type)) return soap->error;
    return SOAP_OK;
}

int soap_ignore_element(struct soap* soap) {
    if (!soap_peek_element(soap)) {
        int t;
        if (soap->mustUnderstand && !soap->other && !soap->fignore) return soap->error = SOAP_MUSTUNDERSTAND;
        if (((soap->mode & SOAP_XML_STRICT) && !soap->fignore && soap->part != SOAP_IN_HEADER) ||
            !soap_match_tag(soap, soap->tag, "SOAP-ENV:"))
            return soap->error = SOAP_TAG_MISMATCH;
        if (!*soap->id || !soap_getelement(soap, nullptr, &t)) {
            soap->peeked = 0;
            soap->error = soap->fignore ? soap->fignore(soap, soap->tag) : SOAP_OK;
            if (!soap->error && soap->body && soap_ignore(soap)) return soap->error;
        }
    }
    return soap->error;
}

// ---- header and fault reply to call result ----

int halvex_ws_recv_header(struct soap* soap) {
    if (soap_getheader(soap) && soap->error == SOAP_TAG_MISMATCH) soap->error = SOAP_OK;
    if (soap->error == SOAP_OK && soap->fheader) soap->error = soap->fheader(soap);
    return soap->error;
}

int halvex_ws_recv_fault(struct soap* soap) {
    const int first = soap->error;
    if (first != SOAP_NO_TAG && !(first == SOAP_TAG_MISMATCH && soap->level == 2))
        return soap_recv_fault(soap, 0);  // not a body problem: transport or HTTP errors stay the engine's
    soap->error = SOAP_OK;
    int result;
    if (soap_getfault(soap)) {
        *soap_faultcode(soap) = soap->version == 2 ? "SOAP-ENV:Sender" : "SOAP-ENV:Client";
        soap->error = first;
        soap_set_fault(soap);
        result = first;
    } else {
        const char* code = *soap_faultcode(soap);
        if (!code)
            result = SOAP_FAULT;
        else if (!soap_match_tag(soap, code, "SOAP-ENV:Server") || !soap_match_tag(soap, code, "SOAP-ENV:Receiver"))
            result = SOAP_SVR_FAULT;
        else if (!soap_match_tag(soap, code, "SOAP-ENV:Client") || !soap_match_tag(soap, code, "SOAP-ENV:Sender"))
            result = SOAP_CLI_FAULT;
        else if (!soap_match_tag(soap, code, "SOAP-ENV:MustUnderstand"))
            result = SOAP_MUSTUNDERSTAND;
        else if (!soap_match_tag(soap, code, "SOAP-ENV:VersionMismatch"))
            result = SOAP_VERSIONMISMATCH;
        else
            result = SOAP_FAULT;
        if (!soap_body_end_in(soap)) soap_envelope_end_in(soap);
    }
    (void)soap_end_recv(soap);
    soap->error = result;
    return soap_closesock(soap);
}
