/*
 * Replaces text, escapes it for XML and reads the clock. Both ReplaceAll forms build the whole
 * result through Replaced before they copy it out, and differ only in how they treat the
 * destination's size.
 */
#include "framework/string_time_helpers.h"

#include <cstring>

#include "platform/win_time.h"

namespace {

std::string Replaced(const char* source, const char* pattern, const char* replacement) {
    const std::string src = source != nullptr ? source : "";
    if (pattern == nullptr || *pattern == '\0') return src;
    const std::string pat = pattern;
    const char* rep = replacement != nullptr ? replacement : "";
    std::string out;
    out.reserve(src.size());
    size_t from = 0;
    // The search resumes behind each match, so matches do not overlap: "aaa" with "aa" replaced by
    // "b" gives "ba".
    for (size_t at = src.find(pat); at != std::string::npos; at = src.find(pat, from)) {
        out.append(src, from, at - from);
        out.append(rep);
        from = at + pat.size();
    }
    out.append(src, from, std::string::npos);
    return out;
}

}  // namespace

void ReplaceAll(const char* source, const char* pattern, const char* replacement, char* destination) {
    if (destination == nullptr) return;
    const std::string out = Replaced(source, pattern, replacement);  // a private copy: source may be destination
    std::memcpy(destination, out.c_str(), out.size() + 1);
}

bool ReplaceAll(const char* source, const char* pattern, const char* replacement, char* destination,
                size_t destinationSize) {
    if (destination == nullptr || destinationSize == 0) return false;
    const std::string out = Replaced(source, pattern, replacement);
    // One byte is kept for the zero: with a destinationSize of 4, "abc" fits whole and "abcd" is
    // cut to "abc".
    const size_t n = out.size() < destinationSize ? out.size() : destinationSize - 1;
    std::memcpy(destination, out.data(), n);
    destination[n] = '\0';
    return n == out.size();
}

std::string XmlEscape(const char* text) {
    std::string out;
    if (text == nullptr) return out;
    // One pass over the input, so the ampersand of an entity just written is not escaped again.
    for (const char* p = text; *p != '\0'; ++p) {
        switch (*p) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\'': out += "&apos;"; break;
            case '"': out += "&quot;"; break;
            default: out += *p; break;
        }
    }
    return out;
}

uint64_t NowFileTime() {
    halvex::platform::FileTime ft{};
    halvex::platform::GetSystemTimeAsFileTime(&ft);
    // Widened first, since a 32-bit value cannot be shifted by 32.
    return (static_cast<uint64_t>(ft.high) << 32) | ft.low;
}
