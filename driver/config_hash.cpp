#include "driver/config_hash.h"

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

}  // namespace

std::string FindConfigHash(std::string_view headers, std::string_view body, const std::string& stored) {
    const std::size_t header = headers.find(kHeaderLabel);
    if (header != std::string_view::npos) return ValueUpTo(headers, header + kHeaderSkip, "\r");
    const std::size_t line = body.find(kBodyLabel);
    if (line != std::string_view::npos) return ValueUpTo(body, line + kBodySkip, "\r\n");
    return stored;
}
