#include "platform/qx731.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

namespace {

// OpenSSL's block coders take an int length: long texts go through in pieces of
// whole quanta (3 bytes become 4 characters).
constexpr size_t kEncodePiece = 3 * 16384;
constexpr size_t kDecodePiece = 4 * 16384;

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The text without white space, padded to whole quanta of 4 characters; writes the
// count of bytes it must decode to. False when the padding cannot belong to the text:
// "=" before the end, more than two, more than the last quantum leaves open, or a
// last quantum of a single character. The characters themselves are OpenSSL's to check.
bool Canonical(const char* text, size_t n, std::string* out, size_t* bytes) {
    out->reserve(n + 3);
    size_t padding = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsSpace(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding != 0) return false;  // data after padding
        out->push_back(static_cast<char>(c));
    }
    const size_t data = out->size();
    const size_t rest = data % 4;
    if (rest == 1 || padding > 2 || (rest == 0 && padding != 0) || (rest != 0 && padding > 4 - rest)) return false;
    *bytes = data / 4 * 3 + (rest == 0 ? 0 : rest - 1);
    if (rest != 0) out->append(4 - rest, '=');
    return true;
}

}  // namespace

char* base64Decode(const char* text, unsigned int& length, bool) {
    length = 0;
    if (text == nullptr) return nullptr;
    std::string canonical;
    size_t expected = 0;
    if (!Canonical(text, std::strlen(text), &canonical, &expected)) return nullptr;
    if (expected > 0xffffffffu) return nullptr;
    // EVP_DecodeBlock writes 3 bytes per quantum, the padding's zero bytes included.
    char* out = new (std::nothrow) char[canonical.size() / 4 * 3 + 1];
    if (out == nullptr) return nullptr;
    size_t written = 0;
    for (size_t at = 0; at < canonical.size(); at += kDecodePiece) {
        const size_t piece = canonical.size() - at < kDecodePiece ? canonical.size() - at : kDecodePiece;
        const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out + written),
                                      reinterpret_cast<const unsigned char*>(canonical.data() + at),
                                      static_cast<int>(piece));
        // A character outside the alphabet fails the block; trailing characters that
        // OpenSSL would skip (an end marker "-") leave the count short: both are refused.
        if (n < 0 || static_cast<size_t>(n) != piece / 4 * 3) {
            delete[] out;
            return nullptr;
        }
        written += static_cast<size_t>(n);
    }
    // The padding's zero bytes are counted by OpenSSL but are no data.
    out[expected] = '\0';
    length = static_cast<unsigned int>(expected);
    return out;
}

char* base64Encode(const char* bytes, unsigned int length) {
    if (bytes == nullptr && length != 0) return nullptr;
    const size_t outLen = (static_cast<size_t>(length) + 2) / 3 * 4;
    char* out = new (std::nothrow) char[outLen + 1];
    if (out == nullptr) return nullptr;
    out[0] = '\0';
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    size_t o = 0;
    for (size_t i = 0; i < length; i += kEncodePiece) {
        const size_t piece = length - i < kEncodePiece ? length - i : kEncodePiece;
        // No line breaks; writes the terminating zero after the text.
        o += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out + o), in + i, static_cast<int>(piece)));
    }
    out[o] = '\0';
    return out;
}

void QX731_Delete(char* p, bool) { delete[] p; }
