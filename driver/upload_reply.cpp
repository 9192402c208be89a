#include "driver/upload_reply.h"

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "common/log.h"

namespace halvex::replies {
namespace {

using Json = nlohmann::json;

bool Has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// An "error"/"errors" member that names an error: not null, false, 0, "" or empty.
bool NamesError(const Json& value) {
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<long long>() != 0;
    if (value.is_number_unsigned()) return value.get<unsigned long long>() != 0;
    if (value.is_number_float()) return value.get<double>() != 0.0;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    return !value.empty();  // an array or object with something in it
}

// A "task" member that names a task: not null, false, "" or empty.
bool NamesTask(const Json& value) {
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return !value.empty();
    return true;
}

// True or false, as a JSON boolean or as its text; none for any other value.
std::optional<bool> Truth(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "true") return true;
        if (text == "false") return false;
    }
    return std::nullopt;
}

// ---- mending a reply that is not valid JSON

// The first parse error as the parser reports it: the count of bytes read when it
// stopped (the offending byte is the last of them) and the token it was reading.
class FirstError : public nlohmann::json_sax<Json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error) override {
        found = true;
        read = position;
        lastToken = token;
        outOfRange = error.id == 406;  // a number too large for a double
        return false;
    }

    bool found = false;
    size_t read = 0;
    std::string lastToken;
    bool outOfRange = false;
};

// Replaces every byte that is not part of a well-formed UTF-8 sequence (the parser's
// own rule: no overlong forms, no surrogates, nothing past U+10FFFF) with "?".
void MendUtf8(std::string& text) {
    const auto in = [](unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; };
    size_t i = 0;
    while (i < text.size()) {
        const auto b = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
        const unsigned char c = b(0);
        size_t length = 0;
        if (c < 0x80) {
            length = 1;
        } else if (in(c, 0xC2, 0xDF)) {
            length = in(b(1), 0x80, 0xBF) ? 2 : 0;
        } else if (c == 0xE0 || c == 0xED || in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) {
            const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = c == 0xED ? 0x9F : 0xBF;
            length = in(b(1), low, high) && in(b(2), 0x80, 0xBF) ? 3 : 0;
        } else if (in(c, 0xF0, 0xF4)) {
            const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
            length = in(b(1), low, high) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
        }
        if (length == 0) {
            text[i] = '?';
            length = 1;
        }
        i += length;
    }
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether the backslash at `at` begins an escape (it is not itself escaped).
bool EscapeAt(const std::string& text, size_t at) {
    if (text[at] != '\\') return false;
    size_t before = 0;
    while (before < at && text[at - 1 - before] == '\\') ++before;
    return before % 2 == 0;
}

// The code of the "\uXXXX" escape that begins at `at`, or none.
std::optional<unsigned long> UnicodeEscapeAt(const std::string& text, size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    for (size_t k = 2; k < 6; ++k) {
        if (!IsHex(text[at + k])) return std::nullopt;
    }
    if (!EscapeAt(text, at)) return std::nullopt;
    return std::stoul(text.substr(at + 2, 4), nullptr, 16);
}

bool High(std::optional<unsigned long> code) { return code && *code >= 0xD800 && *code <= 0xDBFF; }
bool Low(std::optional<unsigned long> code) { return code && *code >= 0xDC00 && *code <= 0xDFFF; }

// Whether a surrogate escape without its partner begins at `at`.
bool LoneSurrogateAt(const std::string& text, size_t at) {
    const auto code = UnicodeEscapeAt(text, at);
    if (High(code)) return !Low(UnicodeEscapeAt(text, at + 6));
    if (Low(code)) return at < 6 || !High(UnicodeEscapeAt(text, at - 6));
    return false;
}

// Whether the escape that begins at `at` is broken at `bad`: an unknown letter after
// the backslash, or "\u" followed by fewer than four hex digits.
bool BrokenEscape(const std::string& text, size_t at, size_t bad) {
    if (text[at] != '\\') return false;
    if (bad == at + 1) {
        if (std::string_view("\"\\/bfnrtu").find(text[bad]) != std::string_view::npos) return false;
    } else {
        if (text[at + 1] != 'u' || bad > at + 5 || IsHex(text[bad])) return false;
        for (size_t k = at + 2; k < bad; ++k) {
            if (!IsHex(text[k])) return false;
        }
    }
    return EscapeAt(text, at);  // last: it counts the backslashes before this one
}

// Mends the damage at the parser's first error; false when it is none of the kinds
// mended here. `read` counts the bytes read up to and with the offending one.
bool MendAt(std::string& text, const FirstError& error) {
    const size_t read = error.read;
    if (read == 0 || read > text.size()) return false;
    const size_t bad = read - 1;
    if (error.outOfRange) {
        // The number is the token just read.
        const size_t length = error.lastToken.size();
        if (length == 0 || length > read || text.compare(read - length, length, error.lastToken) != 0) return false;
        text.replace(read - length, length, "1");
        return true;
    }
    if (text[bad] == '}' || text[bad] == ']') {
        size_t before = bad;
        while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t' || text[before - 1] == '\r' ||
                              text[before - 1] == '\n')) {
            --before;
        }
        if (before == 0 || text[before - 1] != ',') return false;
        text.erase(before - 1, 1);
        return true;
    }
    // Inside a string: a surrogate escape without its partner ends at most two
    // escapes (12 bytes) and one byte before the error.
    const size_t from = bad >= 13 ? bad - 13 : 0;
    for (size_t at = bad + 1; at-- > from;) {
        if (LoneSurrogateAt(text, at)) {
            text.replace(at, 6, "\\ufffd");
            return true;
        }
    }
    // Any other escape the parser stopped in: its backslash becomes a literal one.
    const size_t escapeFrom = bad >= 5 ? bad - 5 : 0;
    for (size_t at = bad; at-- > escapeFrom;) {
        if (BrokenEscape(text, at, bad)) {
            text.insert(at, 1, '\\');
            return true;
        }
    }
    return false;
}

// The reply mended as far as the kinds of damage above go.
std::string Mended(std::string_view reply) {
    // Each mend is one more parse: a few suffice for any reply a device means.
    constexpr int kMendLimit = 16;
    std::string text(reply);
    MendUtf8(text);
    for (int mends = 0; mends < kMendLimit; ++mends) {
        FirstError error;
        Json::sax_parse(text, &error);
        if (!error.found || !MendAt(text, error)) break;
    }
    return text;
}

}  // namespace

std::optional<JsonUploadReply> ReadJsonUploadReply(std::string_view reply) {
    const size_t first = reply.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || (reply[first] != '{' && reply[first] != '[')) return std::nullopt;
    const bool inArray = reply[first] == '[';
    const std::string text = Mended(reply);

    // The members are taken as the parser meets them, so a name given twice counts
    // with each of its values, and a reply that breaks off counts with the members
    // read before it does. In an array, the members of its first object.
    JsonUploadReply out;
    const int memberDepth = inArray ? 2 : 1;
    enum class Place { Before, Inside, After } place = inArray ? Place::Before : Place::Inside;
    std::string key;
    const Json::parser_callback_t member = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (inArray && depth == 1) {
            if (event == Json::parse_event_t::object_start && place == Place::Before) place = Place::Inside;
            if (event == Json::parse_event_t::object_end && place == Place::Inside) place = Place::After;
            return true;
        }
        if (place != Place::Inside || depth != memberDepth) return true;
        if (event == Json::parse_event_t::key) {
            key = parsed.get<std::string>();
            return true;
        }
        if (event != Json::parse_event_t::value && event != Json::parse_event_t::object_end &&
            event != Json::parse_event_t::array_end) {
            return true;
        }
        if (key == "success" || key == "result") {
            const std::optional<bool> truth = Truth(parsed);
            if (truth) (*truth ? out.explicitTrue : out.explicitFalse) = true;
        } else if (key == "error" || key == "errors") {
            if (NamesError(parsed)) out.errorMember = true;
        } else if (key == "task") {
            if (NamesTask(parsed)) out.task = true;
        }
        if (parsed.is_string()) {
            const auto& value = parsed.get_ref<const std::string&>();
            if (Has(value, "Error") || Has(value, "error")) out.errorWords = true;
        }
        return true;
    };
    // No exceptions: a reply that stays broken comes back discarded.
    const Json doc = Json::parse(text, member, false);
    out.whole = !doc.is_discarded() && (inArray ? place == Place::After : doc.is_object());
    return out;
}

bool WordsRefuse(std::string_view reply) {
    return Has(reply, "Error") || Has(reply, "error") || Has(reply, "fail") || Has(reply, "refused") ||
           Has(reply, "denied");
}

void LogUnreadableReply(std::string_view upload, std::string_view reply) {
    constexpr size_t kQuotedBytes = 64;
    LogLine("halvex: " + std::string(upload) + ": the device's reply cannot be read: " + LogField(reply, kQuotedBytes));
}

bool ConfigUploadAccepted(std::string_view reply, std::string_view device) {
    if (const auto json = ReadJsonUploadReply(reply)) {
        if (!json->Understood()) LogUnreadableReply("configuration upload to " + LogField(device), reply);
        return json->Accepts();
    }
    return Has(reply, "true") && (Has(reply, "correctly") || Has(reply, "success")) && !WordsRefuse(reply);
}

}  // namespace halvex::replies
