// Helpers for the web-service data tests: a context fixture, envelope framing,
// and the generated member tables and comparison of every schema class.
#pragma once

#include "webservice/device_ws_types.h"

#include <functional>
#include <string>
#include <vector>

namespace wstest {

struct MemberInfo {
    const char* elem;
    const char* occurs;
    const char* xmltype;
};

// Deterministic member values for filling objects.
struct Filler {
    struct soap* soap;
    int list_length = 3;
    int counter = 0;
    std::string text(const char* name) { return "t" + std::to_string(++counter) + " <&> " + name + " \xc3\xa9"; }
    int number32() { return -1000 - ++counter; }
    LONG64 number64() { return (static_cast<LONG64>(1) << 40) + ++counter; }
    double real() { return 0.25 + ++counter; }
    time_t time() { return 1700000000 + ++counter; }
    int pick(int n) { return ++counter % n; }
    void bytes(xsd__base64Binary& b);
};

// Generated from the schema.
const std::vector<MemberInfo>& members(int type_id);
const char* xml_name(int type_id);
const char* class_name(int type_id);
std::vector<int> all_type_ids();
// The message element classes (requests and responses) by type id.
std::vector<int> all_element_ids();
// One operation of the client's order.
struct OperationInfo {
    int k;
    const char* name;
    int request_id;
    int response_id;
    int pointer_id;
    int wrapper_id;
    const char* result;  // element name of the response's result member, or null
};
const std::vector<OperationInfo>& operations();
// Writes the Body content of operation k (its wrapper around `request`) and
// reads it back (the wrapper's reader; `request` receives the request read).
int out_body(struct soap* soap, int k, const void* request);
void* in_body(struct soap* soap, int k, void** request);
void fill(Filler& f, void* obj, int type_id, int depth);
// Empty when equal, else the path of the first member that differs.
std::string diff(const void* expected, const void* actual, int type_id);
// The object's own writer and reader (virtual soap_out / soap_in) by type id.
int out(struct soap* soap, const void* obj, int type_id, const char* tag);
void* in(struct soap* soap, void* obj, int type_id, const char* tag);

bool same_bytes(const xsd__base64Binary& a, const xsd__base64Binary& b);

// While set (inside the comparison of an object read from an empty element), a null
// nillable pointer is expected to stay null: nothing was written inside that element.
bool exact_nulls();
struct ExactNulls {
    bool previous;
    ExactNulls();
    ~ExactNulls();
};

// A null nillable pointer is written as an empty element and so reads back as an
// object with default members.
template <typename T>
std::string diff_pointer(const T* e, const T* a, int static_type, bool nillable) {
    if (!e) {
        if (!nillable || exact_nulls()) return a ? " expected null" : "";
        if (!a) return " null where an empty element was written";
        if (a->soap_type() != static_type) return " class of empty element";
        T fresh;
        ExactNulls inside;
        return diff(&fresh, a, static_type);
    }
    if (!a) return " missing";
    if (e->soap_type() != a->soap_type()) return " class";
    return diff(e, a, e->soap_type());
}

// A context as the client sets it up: UTF-8 strings, no encoding style.
struct Context {
    struct soap* soap;
    explicit Context(int mode = 0);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

// Writes one body element inside a SOAP envelope; returns the document.
std::string write_message(struct soap* soap, const std::function<int(struct soap*)>& body);
// Reads a document: envelope, header, body; `body` reads the body's content and
// returns false on failure. Returns the engine's error code (0 on success).
int read_message(struct soap* soap, const std::string& xml, const std::function<bool(struct soap*)>& body);
// Wraps body content in an envelope that binds ns1, other (also the service
// namespace) and bad (another namespace).
std::string envelope(const std::string& body, const std::string& header = "");

}  // namespace wstest
