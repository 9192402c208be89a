#include "platform/qx731.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DecodeChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

char* base64Decode(const char* text, unsigned int& length, bool) {
    length = 0;
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text);
    // At most 3 bytes per 4 characters; +1 keeps an empty result allocatable.
    char* out = new (std::nothrow) char[n / 4 * 3 + 3 + 1];
    if (out == nullptr) return nullptr;
    unsigned int bits = 0;
    int count = 0;       // characters of the current quantum
    size_t written = 0;
    size_t padding = 0;  // "=" seen: only padding and white space may follow
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsSpace(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = DecodeChar(c);
        if (v < 0 || padding != 0) {
            delete[] out;
            return nullptr;
        }
        bits = (bits << 6) | static_cast<unsigned>(v);
        if (++count == 4) {
            out[written++] = static_cast<char>((bits >> 16) & 0xff);
            out[written++] = static_cast<char>((bits >> 8) & 0xff);
            out[written++] = static_cast<char>(bits & 0xff);
            bits = 0;
            count = 0;
        }
    }
    // A final quantum of 2 or 3 characters carries 1 or 2 bytes; 1 character is not base64,
    // and the padding may not exceed what the quantum leaves open.
    if (count == 1 || padding > 2 || (count == 0 && padding != 0) || (count != 0 && padding > 4u - count)) {
        delete[] out;
        return nullptr;
    }
    if (count == 2) {
        out[written++] = static_cast<char>((bits >> 4) & 0xff);
    } else if (count == 3) {
        out[written++] = static_cast<char>((bits >> 10) & 0xff);
        out[written++] = static_cast<char>((bits >> 2) & 0xff);
    }
    out[written] = '\0';
    length = static_cast<unsigned int>(written);
    return out;
}

char* base64Encode(const char* bytes, unsigned int length) {
    if (bytes == nullptr && length != 0) return nullptr;
    const size_t outLen = (static_cast<size_t>(length) + 2) / 3 * 4;
    char* out = new (std::nothrow) char[outLen + 1];
    if (out == nullptr) return nullptr;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    size_t o = 0;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    const size_t rest = length - i;
    if (rest != 0) {
        const unsigned v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = '=';
    }
    out[o] = '\0';
    return out;
}

void QX731_Delete(char* p, bool) { delete[] p; }
