// The base64 decoder over any text, and the round trips: what it decodes encodes and
// decodes back to the same bytes, and any bytes encoded decode back to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/qx731.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void RoundTrip(const char* bytes, unsigned int length) {
    char* text = base64Encode(bytes, length);
    Check(text != nullptr);
    unsigned int back = 0;
    char* decoded = base64Decode(text, back, false);
    Check(decoded != nullptr || length == 0);
    Check(back == length);
    Check(length == 0 || std::memcmp(decoded, bytes, length) == 0);
    QX731_Delete(decoded, false);
    QX731_Delete(text, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // the decoder reads to the zero
    unsigned int length = 12345;
    char* bytes = base64Decode(text.c_str(), length, false);
    if (bytes == nullptr) {
        Check(length == 0);
    } else {
        RoundTrip(bytes, length);
    }
    QX731_Delete(bytes, false);
    RoundTrip(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size));
    return 0;
}
