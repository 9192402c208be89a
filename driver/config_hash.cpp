#include "driver/config_hash.h"

#include <algorithm>

namespace {

constexpr std::string_view kHeaderLabel = "x-hash:";
constexpr std::size_t kHeaderSkip = 8;  // the label, its colon and one space
constexpr std::string_view kBodyLabel = "Configuration id:";
constexpr std::size_t kBodySkip = 18;

// The text from `from` up to the first of the characters `ends`; empty when none follows
// or `from` lies past the end.
std::string ValueUpTo(std::string_view text, std::size_t from, std::string_view ends) {
    if (from > text.size()) return std::string();
    const std::string_view rest = text.substr(from);
    const std::size_t stop = rest.find_first_of(ends);
    return stop == std::string_view::npos ? std::string() : std::string(rest.substr(0, stop));
}

// The header's value: from 8 characters after the start of its label to the end of its
// own line (a CR, an LF or the end of the text); empty when the line ends before that.
std::string HeaderValue(std::string_view text, std::size_t label) {
    const std::size_t lineEnd = std::min(text.find_first_of("\r\n", label), text.size());
    const std::size_t from = std::min(label + kHeaderSkip, lineEnd);
    return std::string(text.substr(from, lineEnd - from));
}

}  // namespace

std::string FindConfigHash(std::string_view headers, std::string_view body, const std::string& stored) {
    const std::size_t header = headers.find(kHeaderLabel);
    if (header != std::string_view::npos) {
        std::string value = HeaderValue(headers, header);
        // An empty header names no hash: the body's line or the stored text stands in.
        if (!value.empty()) return value;
    }
    const std::size_t line = body.find(kBodyLabel);
    if (line != std::string_view::npos) return ValueUpTo(body, line + kBodySkip, "\r\n");
    return stored;
}
