#include "driver/upload_reply.h"

#include <string>

#include <nlohmann/json.hpp>

namespace halvex::replies {
namespace {

using Json = nlohmann::json;

bool Has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// A member that says something: not null, false or empty.
bool Present(const Json& value) {
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_string() || value.is_array() || value.is_object()) return !value.empty();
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

}  // namespace

std::optional<JsonUploadReply> ReadJsonUploadReply(std::string_view reply) {
    // The object's members are taken as the parser meets them, so a name given twice
    // counts with each of its values.
    JsonUploadReply out;
    std::string key;
    const Json::parser_callback_t member = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth != 1) return true;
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
            if (Present(parsed)) out.errorMessage = true;
        } else if (key == "task") {
            if (Present(parsed)) out.task = true;
        }
        if (parsed.is_string()) {
            const auto& text = parsed.get_ref<const std::string&>();
            if (Has(text, "Error") || Has(text, "error")) out.errorMessage = true;
        }
        return true;
    };
    // No exceptions: a reply that is not JSON comes back discarded.
    const Json doc = Json::parse(reply.begin(), reply.end(), member, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    return out;
}

bool ConfigUploadAccepted(std::string_view reply) {
    if (const auto json = ReadJsonUploadReply(reply)) return json->Accepts();
    return Has(reply, "true") && (Has(reply, "correctly") || Has(reply, "success"));
}

}  // namespace halvex::replies
