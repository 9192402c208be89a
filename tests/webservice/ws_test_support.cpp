/*
 * Frames test messages and manages the engine contexts they run in. A test creates a Context,
 * passes it to write_message or read_message with a callback for the Body content, and compares
 * the objects afterwards. Streams are attached to the context only during a call, while objects
 * read stay valid until the Context is destroyed.
 */
#include "webservice/ws_test_support.h"

#include <cstring>
#include <sstream>

namespace wstest {

// The buffer comes from the engine's allocator and lives as long as the context.
void Filler::bytes(xsd__base64Binary& b) {
    b.__size = 3;
    b.__ptr = static_cast<unsigned char*>(soap_malloc(soap, 3));
    b.__ptr[0] = 0x01;
    b.__ptr[1] = static_cast<unsigned char>(++counter);
    b.__ptr[2] = 0xff;
}

namespace {
thread_local bool g_exact_nulls = false;
}

bool exact_nulls() { return g_exact_nulls; }

// Saving the old value lets guards nest.
ExactNulls::ExactNulls() : previous(g_exact_nulls) { g_exact_nulls = true; }

ExactNulls::~ExactNulls() { g_exact_nulls = previous; }

bool same_bytes(const xsd__base64Binary& a, const xsd__base64Binary& b) {
    if (a.__size != b.__size) return false;
    if (a.__size == 0) return true;
    // Equal non-zero sizes with a null buffer count as different.
    return a.__ptr && b.__ptr && std::memcmp(a.__ptr, b.__ptr, static_cast<size_t>(a.__size)) == 0;
}

Context::Context(int mode) {
    soap = soap_new1(SOAP_C_UTFSTRING | mode);
    soap->encodingStyle = nullptr;
}

Context::~Context() {
    // Objects go first, then the engine's plain memory, then the context that tracks both.
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}

std::string write_message(struct soap* soap, const std::function<int(struct soap*)>& body) {
    std::ostringstream os;
    soap->os = &os;
    // Each step returns non-zero on error, so the chain stops at the first failure.
    int err = soap_begin_send(soap) || soap_envelope_begin_out(soap) || soap_putheader(soap) ||
              soap_body_begin_out(soap) || body(soap) || soap_body_end_out(soap) || soap_envelope_end_out(soap) ||
              soap_end_send(soap);
    soap->os = nullptr;
    return err ? std::string() : os.str();
}

int read_message(struct soap* soap, const std::string& xml, const std::function<bool(struct soap*)>& body) {
    std::istringstream is(xml);
    soap->is = &is;
    int err = SOAP_OK;
    if (soap_begin_recv(soap) || soap_envelope_begin_in(soap) || soap_recv_header(soap) || soap_body_begin_in(soap))
        err = soap->error;
    else if (!body(soap))
        err = soap->error ? soap->error : SOAP_ERR;
    else if (soap_body_end_in(soap) || soap_envelope_end_in(soap) || soap_end_recv(soap))
        err = soap->error;
    soap->is = nullptr;
    return err;
}

std::string envelope(const std::string& body, const std::string& header) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:ns1=\"urn:halvex:device_ws\" xmlns:other=\"urn:halvex:device_ws\" xmlns:bad=\"urn:elsewhere\">" +
           header + "<SOAP-ENV:Body>" + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

}  // namespace wstest
