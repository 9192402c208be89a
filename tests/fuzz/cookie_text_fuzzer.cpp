// A cookie-file line from libcurl rewritten as cookie text, and that text read by the
// SOAP engine's cookie parser, as the session cookie travels at connect.
#include <cstddef>
#include <cstdint>
#include <string>

#include <stdsoap2.h>

#include "driver/cookie_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::string text = CookieText(line);
    if (text.empty()) return 0;
    struct soap* soap = soap_new();
    if (soap == nullptr) return 0;
    soap_getcookies(soap, text.c_str());
    soap_free_cookies(soap);
    soap_free(soap);
    return 0;
}
