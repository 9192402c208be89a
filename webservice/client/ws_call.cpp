/*
 * Carries one SOAP request and its reply over a gSOAP context. The stages run in the order begin,
 * send, begin_receive and finish, and the caller reads the reply's body between the last two. A
 * failing stage records a non-zero code in result_, and a failure while connecting, sending or
 * receiving also closes the socket. The constructor and destructor bracket the call with
 * CallStarted and CallEnded.
 */
#include "webservice/client/ws_call.h"

#include "webservice/DeviceServiceSoapProxy.h"

#include <cstring>

namespace halvex_ws {

Call::Call(struct soap* soap, const char*& endpoint_field, const char* endpoint, const char* action,
           const char* default_action)
    : soap_(soap), endpoint_field_(endpoint_field), endpoint_(endpoint), action_(action ? action : default_action) {
    if (soap_) CallStarted(soap_);
}

Call::~Call() {
    if (soap_) CallEnded(soap_);
}

int Call::fail(int error) {
    // A zero error still has to read as a failure, so it becomes SOAP_ERR.
    result_ = error ? error : SOAP_ERR;
    return result_;
}

int Call::begin() {
    if (!soap_) return fail(SOAP_EOM);
    // The endpoint given to the constructor wins and, being written through a reference, stays in
    // the owner's field for later calls. Next comes the field's earlier value, then the default.
    if (endpoint_) endpoint_field_ = endpoint_;
    if (!endpoint_field_) endpoint_field_ = HALVEX_WS_DEFAULT_ENDPOINT;
    soap_begin(soap_);
    soap_->encodingStyle = nullptr;
    // Every "https" connection verifies the peer against the trust store: re-applied
    // here when anything changed the context's TLS settings since the last call.
    if (!std::strncmp(endpoint_field_, "https:", 6)) {
        int err = EnsureTls(soap_);
        if (err) return fail(soap_->error = err);
    }
    return SOAP_OK;
}

// write_body may run twice, so it must produce the same bytes both times or Content-Length won't
// match.
int Call::send(int (*write_body)(struct soap*, const void*), const void* body) {
    // Counting pass: the length for Content-Length; nothing is sent yet.
    if (soap_begin_count(soap_)) return fail(soap_->error);
    if (soap_->mode & SOAP_IO_LENGTH) {
        if (soap_envelope_begin_out(soap_) || soap_putheader(soap_) || soap_body_begin_out(soap_) ||
            write_body(soap_, body) || soap_body_end_out(soap_) || soap_envelope_end_out(soap_))
            return fail(soap_->error);
    }
    if (soap_end_count(soap_)) return fail(soap_->error);
    if (soap_connect(soap_, endpoint_field_, action_) || soap_envelope_begin_out(soap_) || soap_putheader(soap_) ||
        soap_body_begin_out(soap_) || write_body(soap_, body) || soap_body_end_out(soap_) ||
        soap_envelope_end_out(soap_) || soap_end_send(soap_))
        return fail(soap_closesock(soap_));
    return SOAP_OK;
}

int Call::close() {
    result_ = soap_closesock(soap_);
    return result_;
}

int Call::begin_receive() {
    if (soap_begin_recv(soap_) || soap_envelope_begin_in(soap_) || halvex_ws_recv_header(soap_) ||
        soap_body_begin_in(soap_))
        return fail(soap_closesock(soap_));
    return SOAP_OK;
}

int Call::finish() {
    if (soap_->error) {
        // Not the response: a SOAP Fault in its place, or a reply we cannot read.
        int r = halvex_ws_recv_fault(soap_);
        if (soap_valid_socket(soap_->socket)) soap_closesock(soap_);
        // Set after closing, so that the code from reading the fault is what stays in the context.
        soap_->error = r;
        result_ = r ? r : SOAP_FAULT;
        return result_;
    }
    if (soap_body_end_in(soap_) || soap_envelope_end_in(soap_) || soap_end_recv(soap_)) {
        result_ = soap_closesock(soap_);
        return result_;
    }
    result_ = soap_closesock(soap_);
    return result_;
}

}  // namespace halvex_ws
