// What went wrong in a login or a connect, for the one line that reports the failure.
//
// The steps of a login (the information page, the token requests, the identity
// challenge) and of Connect record the step and the cause of each failure into the
// note of the current thread; the operation that opened the note writes one line of
// it when it fails, and nothing when it succeeds. Without a note a recorded failure is
// written as a line of its own.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

struct soap;

class FailureNote {
public:
    FailureNote();  // the current thread's note while it lives (notes nest)
    ~FailureNote();
    FailureNote(const FailureNote&) = delete;
    FailureNote& operator=(const FailureNote&) = delete;

    // "step: cause; step: cause" in the order recorded, or "".
    std::string Text() const;

    // Records into the current thread's note (or writes the line itself without one).
    static void Record(const std::string& step, const std::string& cause);

private:
    std::vector<std::string> entries_;
    FailureNote* previous_;
};

// How a failed libcurl transfer says why: the cause a line names, and whether the
// device refused the TCP connection.
struct TransferFailure {
    std::string cause;  // "connection refused", "timed out", "untrusted certificate (...)", ...
    bool refused = false;
};

// The cause of `code` on `handle` (the last transfer it ran).
TransferFailure DescribeTransferFailure(CURL* handle, CURLcode code);

// The cause of the failed web-service call on `soap`.
std::string DescribeSoapFailure(const struct soap* soap);
