// Hand-written bodies of the "custom" built-in types of the device_ws data layer
// (std::string, bool, base64 data) and the enumeration helpers. Their ids and
// declarations, the engine-handled numbers, texts and date-times and the creation of
// the built-in objects are generated from webservice/gen/builtin_types.py.
#include "webservice/device_ws_types.h"

#include <cstring>

namespace {

// The row with a null string ends the search, not its code: 0 is also the code of "false".
const struct soap_code_map kBoolCodes[] = {{0, "false"}, {1, "true"}, {0, nullptr}};

}  // namespace

// ---- std::string ----

int soap_out_std__string(struct soap* soap, const char* tag, int id, const std::string* s, const char* type) {
    // In this mode an empty string goes out as a nil element, which soap_in_std__string turns back
    // into an empty string.
    if ((soap->mode & SOAP_C_NILSTRING) && s->empty()) return soap_element_null(soap, tag, id, type);
    if (soap_element_begin_out(soap, tag, soap_embedded_id(soap, id, s, SOAP_TYPE_std__string), type) ||
        soap_string_out(soap, s->c_str(), 0) || soap_element_end_out(soap, tag))
        return soap->error;
    return SOAP_OK;
}

// Reads into the caller's string, or into a new one owned by the context when s is null. Null
// comes back on failure.
std::string* soap_in_std__string(struct soap* soap, const char* tag, std::string* s, const char* type) {
    (void)type;
    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;
    if (!s && !(s = soap_new_std__string(soap, -1))) return nullptr;
    // The caller's string may hold an earlier value, so a nil element has to clear it.
    if (soap->null) s->erase();
    // Inline text is read here. An href, or an element without a body, takes the other branch,
    // where an empty href leaves the string as it was entered.
    if (soap->body && !*soap->href) {
        // Entering the string under its id before reading the text lets references elsewhere in
        // the message resolve to it.
        s = static_cast<std::string*>(soap_id_enter(soap, soap->id, s, SOAP_TYPE_std__string, sizeof(std::string),
                                                    soap->type, soap->arrayType, soap_instantiate, nullptr));
        if (s) {
            const char* t = soap_string_in(soap, 1, 0, -1, nullptr);
            if (!t) return nullptr;
            s->assign(t);
        }
    } else {
        // The target may not have been read yet; halvex_ws_finsert is handed over so that the
        // engine can fill this string once it has.
        s = static_cast<std::string*>(soap_id_forward(
            soap, soap->href,
            soap_id_enter(soap, soap->id, s, SOAP_TYPE_std__string, sizeof(std::string), soap->type, soap->arrayType,
                          soap_instantiate, nullptr),
            0, SOAP_TYPE_std__string, SOAP_TYPE_std__string, sizeof(std::string), 0, halvex_ws_finsert, nullptr));
    }
    // A self-closing element has no body and so no end tag to consume.
    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    return s;
}

// ---- bool ----

const char* soap_bool2s(struct soap* soap, bool n) {
    (void)soap;
    return soap_code_str(kBoolCodes, n ? 1 : 0);
}

// Accepts "true", "false" and integers equal to 0 or 1. "1" matches neither word, parses to n = 1
// and gives true; "2" gives SOAP_TYPE. On an error *a is left untouched.
int soap_s2bool(struct soap* soap, const char* s, bool* a) {
    if (!s) return soap->error;
    if (!std::strcmp(s, "false")) {
        *a = false;
        return SOAP_OK;
    }
    if (!std::strcmp(s, "true")) {
        *a = true;
        return SOAP_OK;
    }
    long n = 0;
    // soap_s2long returns the context's error field, so an old error left there would make a good
    // number look bad.
    soap->error = SOAP_OK;
    if (soap_s2long(soap, s, &n) || n < 0 || n > 1) return soap->error = SOAP_TYPE;
    *a = n != 0;
    return SOAP_OK;
}

int soap_out_bool(struct soap* soap, const char* tag, int id, const bool* a, const char* type) {
    if (soap_element_begin_out(soap, tag, soap_embedded_id(soap, id, a, SOAP_TYPE_bool), type) ||
        soap_send(soap, *a ? "true" : "false"))
        return soap->error;
    return soap_element_end_out(soap, tag);
}

bool* soap_in_bool(struct soap* soap, const char* tag, bool* a, const char* type) {
    if (soap_element_begin_in(soap, tag, 0, nullptr)) return nullptr;
    // soap_match_tag returns 0 on a match, so the type is refused only when both comparisons fail.
    // The leading colon in ":boolean" accepts any prefix.
    if (*soap->type && soap_match_tag(soap, soap->type, type) && soap_match_tag(soap, soap->type, ":boolean")) {
        soap->error = SOAP_TYPE;
        return nullptr;
    }
    a = static_cast<bool*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_bool, sizeof(bool), nullptr, nullptr, nullptr,
                                         nullptr));
    if (!a) return nullptr;
    if (soap->body && !*soap->href) {
        if (soap_s2bool(soap, soap_value(soap), a) || soap_element_end_in(soap, tag)) return nullptr;
    } else {
        a = static_cast<bool*>(soap_id_forward(soap, soap->href, a, 0, SOAP_TYPE_bool, SOAP_TYPE_bool, sizeof(bool), 0,
                                               nullptr, nullptr));
        if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    }
    return a;
}

// ---- enumerations ----

const char* halvex_ws_enum2s(struct soap* soap, const struct soap_code_map* table, long n) {
    // The first row with the code wins, so of two names for one value the earlier is written.
    for (const struct soap_code_map* m = table; m->string; ++m)
        if (m->code == n) return m->string;
    // A value without a name is written as a decimal number, which halvex_ws_s2enum reads back.
    // The text sits in the context's scratch buffer and lasts only until that is reused.
    return soap_long2s(soap, n);
}

int halvex_ws_s2enum(struct soap* soap, const char* s, const struct soap_code_map* table, long max_value, long* out) {
    if (!s) return soap->error;
    for (const struct soap_code_map* m = table; m->string; ++m) {
        if (!std::strcmp(m->string, s)) {
            *out = m->code;
            return SOAP_OK;
        }
    }
    long n = 0;
    soap->error = SOAP_OK;
    if (soap_s2long(soap, s, &n)) return soap->error = SOAP_TYPE;
    // max_value counts in strict mode only. The unsigned cast covers both ends in one comparison:
    // with max_value 3, the value 3 passes, 4 fails, and -1 becomes a huge number and fails too.
    if ((soap->mode & SOAP_XML_STRICT) && static_cast<unsigned long>(n) > static_cast<unsigned long>(max_value))
        return soap->error = SOAP_TYPE;
    // The value is kept as sent; it is stored in a 32-bit enumeration.
    if (n < INT32_MIN || n > INT32_MAX) return soap->error = SOAP_TYPE;
    *out = n;
    return SOAP_OK;
}

// ---- xsd__base64Binary ----

int xsd__base64Binary::soap_type() const { return SOAP_TYPE_xsd__base64Binary; }

// Forgets the pointers without freeing what they point to.
void xsd__base64Binary::soap_default(struct soap* s) {
    this->soap = s;
    __ptr = nullptr;
    __size = 0;
    id = nullptr;
    type = nullptr;
    options = nullptr;
}

// Must run before output, because it sets the mode that the later passes read. Data with an id or
// a type is to travel as an attachment; options alone do not cause that. Data already referenced
// is not considered again.
void xsd__base64Binary::soap_serialize(struct soap* s) const {
    if (__ptr && !soap_array_reference(s, this, __ptr, 1, SOAP_TYPE_xsd__base64Binary) && (id || type))
        s->mode |= SOAP_ENC_DIME;
}

int xsd__base64Binary::soap_put(struct soap* s, const char* tag, const char* t) const {
    int i = soap_embed(s, this, __ptr, 1, SOAP_TYPE_xsd__base64Binary);
    if (soap_out(s, tag ? tag : "xsd:base64Binary", i, t)) return s->error;
    // Objects that were only referenced so far are written after the element itself.
    return soap_putindependent(s);
}

int xsd__base64Binary::soap_out(struct soap* s, const char* tag, int i, const char* t) const {
    return soap_out_xsd__base64Binary(s, tag, i, this, t);
}

void* xsd__base64Binary::soap_get(struct soap* s, const char* tag, const char* t) {
    // The independent elements that follow can hold the targets of references, so they are read
    // before the object counts as complete.
    if (!soap_in_xsd__base64Binary(s, tag, this, t) || soap_getindependent(s)) return nullptr;
    return this;
}

void* xsd__base64Binary::soap_in(struct soap* s, const char* tag, const char* t) {
    return soap_in_xsd__base64Binary(s, tag, this, t);
}

xsd__base64Binary::~xsd__base64Binary() = default;

int soap_out_xsd__base64Binary(struct soap* soap, const char* tag, int id, const xsd__base64Binary* a,
                               const char* type) {
    id = soap_attachment(soap, tag, id, a, a->__ptr, a->__size, a->id, a->type, a->options, type,
                         SOAP_TYPE_xsd__base64Binary);
    // A negative id means either failure or that nothing is left to write here, for instance
    // because the data goes as an attachment. soap->error tells which: it is 0 in the second case.
    if (id < 0) return soap->error;
    if (soap_element_begin_out(soap, tag, id, type) || soap_putbase64(soap, a->__ptr, a->__size))
        return soap->error;
    return soap_element_end_out(soap, tag);
}

xsd__base64Binary* soap_in_xsd__base64Binary(struct soap* soap, const char* tag, xsd__base64Binary* a,
                                             const char* type) {
    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;
    if (*soap->type && soap_match_tag(soap, soap->type, type) && soap_match_tag(soap, soap->type, ":base64Binary") &&
        soap_match_tag(soap, soap->type, ":base64")) {
        soap->error = SOAP_TYPE;
        return nullptr;
    }
    a = static_cast<xsd__base64Binary*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_xsd__base64Binary,
                                                      sizeof(xsd__base64Binary), soap->type, soap->arrayType,
                                                      soap_instantiate, nullptr));
    if (!a) return nullptr;
    // Only an object the engine has just created is reset; one supplied by the caller keeps the
    // fields that the element does not set.
    if (soap->alloced) a->soap_default(soap);
    if (soap->body && !*soap->href) {
        a->__ptr = soap_getbase64(soap, &a->__size, 0);
        if (soap_xop_forward(soap, &a->__ptr, &a->__size, &a->id, &a->type, &a->options)) return nullptr;
        // A null pointer alone is no failure, since an empty element yields no data; it counts
        // only with an error set.
        if ((!a->__ptr && soap->error) || soap_element_end_in(soap, tag)) return nullptr;
        return a;
    }
    // "#x" refers to another element of the message and goes to soap_id_forward, as does an empty
    // href. Any other form, such as "cid:x", names an attachment.
    if (*soap->href && *soap->href != '#') {
        if (soap_attachment_forward(soap, &a->__ptr, &a->__size, &a->id, &a->type, &a->options)) return nullptr;
    } else {
        a = static_cast<xsd__base64Binary*>(soap_id_forward(soap, soap->href, a, 0, SOAP_TYPE_xsd__base64Binary,
                                                            SOAP_TYPE_xsd__base64Binary, sizeof(xsd__base64Binary), 0,
                                                            halvex_ws_finsert, nullptr));
    }
    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;
    return a;
}
