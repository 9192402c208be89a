#include "common/log.h"

#include <cstdio>

namespace halvex {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool Printable(unsigned char c) { return c >= 0x20 && c < 0x7f; }

void AppendHex(std::string& out, unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0x0f];
}

}  // namespace

void LogLine(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    for (char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            AppendHex(text, c);
        } else {
            text += ch;
        }
    }
    text += '\n';
    // One stdio write of the whole line (stdio locks the stream for it, so lines of
    // several threads do not interleave), flushed at once so that it keeps its place
    // among what the host itself writes to standard output.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool HasIdentityKeyShape(std::string_view text) {
    size_t run = 0;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                            c == '/' || c == '=';
        run = base64 ? run + 1 : 0;
        if (run >= kIdentityKeyLength) return true;
    }
    return false;
}

std::string LogField(std::string_view text, size_t limit) {
    if (HasIdentityKeyShape(text)) {
        return "[" + std::to_string(text.size()) + " bytes not shown: shaped like an identity key]";
    }
    const std::string_view kept = text.substr(0, limit);
    std::string out;
    out.reserve(kept.size() + 16);
    for (char ch : kept) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (Printable(c)) {
                    out += ch;
                } else {
                    AppendHex(out, c);
                }
        }
    }
    if (kept.size() < text.size()) out += "...[" + std::to_string(text.size()) + " bytes]";
    return out;
}

}  // namespace halvex
