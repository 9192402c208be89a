#include "driver/failure_note.h"

#include <openssl/x509_vfy.h>
#include <stdsoap2.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"

namespace {

thread_local FailureNote* t_note = nullptr;

}  // namespace

FailureNote::FailureNote() : previous_(t_note) { t_note = this; }

FailureNote::~FailureNote() { t_note = previous_; }

std::string FailureNote::Text() const {
    std::string text;
    for (const std::string& e : entries_) text += (text.empty() ? "" : "; ") + e;
    return text;
}

void FailureNote::Record(const std::string& step, const std::string& cause) {
    const std::string entry = step + ": " + cause;
    if (t_note == nullptr) {
        halvex::LogLine(entry);
        return;
    }
    t_note->entries_.push_back(entry);
}

TransferFailure DescribeTransferFailure(CURL* handle, CURLcode code) {
    TransferFailure out;
    switch (code) {
        case CURLE_COULDNT_CONNECT: {
            long osErrno = 0;
            curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
            out.refused = osErrno == ECONNREFUSED;
            out.cause = out.refused ? "connection refused (nothing listens on that address and port)"
                                    : std::string("cannot connect (") +
                                          (osErrno != 0 ? std::strerror(static_cast<int>(osErrno)) : "no route") + ")";
            break;
        }
        case CURLE_OPERATION_TIMEDOUT: out.cause = "timed out (the device did not answer in time)"; break;
        case CURLE_PEER_FAILED_VERIFICATION: {
            // The name check runs inside the certificate verification (the peer name is
            // set on the verification parameters), so its result tells the two apart.
            long verify = X509_V_OK;
            curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verify);
            if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH) {
                out.cause = "host-name mismatch (the certificate is not issued for this address)";
            } else if (verify != X509_V_OK) {
                out.cause = std::string("untrusted certificate (") +
                            X509_verify_cert_error_string(verify) + "; check trust_store)";
            } else {
                out.cause = "untrusted certificate (check trust_store)";
            }
            break;
        }
        case CURLE_SSL_CACERT_BADFILE: out.cause = "the trust store cannot be loaded (check trust_store)"; break;
        case CURLE_SSL_CONNECT_ERROR: out.cause = "TLS handshake failed (does the port speak TLS?)"; break;
        case CURLE_COULDNT_RESOLVE_HOST: out.cause = "host name not found"; break;
        case CURLE_ABORTED_BY_CALLBACK: out.cause = "stopped by a disconnect request"; break;
        default: out.cause = curl_easy_strerror(code); break;
    }
    return out;
}

std::string DescribeSoapFailure(const struct soap* soap) {
    const int error = soap->error;
    if (error == 401) return "the device refused the session (HTTP 401)";
    if (error >= 100 && error < 600) return "HTTP " + std::to_string(error);
    if (error == SOAP_TCP_ERROR) {
        if (soap->errnum == ECONNREFUSED) return "connection refused";
        if (soap->errnum == ETIMEDOUT || soap->errnum == EAGAIN) return "timed out";
        return std::string("cannot connect (") + (soap->errnum != 0 ? std::strerror(soap->errnum) : "no route") + ")";
    }
    if (error == SOAP_EOF) return soap->errnum == 0 ? "the device closed the connection" : "timed out";
    if (error == SOAP_SSL_ERROR) return "TLS handshake failed (certificate not trusted or not for this address)";
    const char* const* fault = soap_faultstring(const_cast<struct soap*>(soap));
    if (fault != nullptr && *fault != nullptr) return "SOAP fault: " + halvex::LogField(*fault, 120);
    return "SOAP error " + std::to_string(error);
}
