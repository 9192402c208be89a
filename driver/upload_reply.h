// What a device's reply to an upload (a configuration file, a firmware image) says. A
// reply that is a JSON object is read as JSON, by its members; any other reply by the
// words it holds.
#pragma once

#include <optional>
#include <string_view>

namespace halvex::replies {

// The members of a JSON object reply that decide whether the device took the upload.
// Only the object's own members count, not those of objects inside it.
struct JsonUploadReply {
    bool explicitFalse = false;  // "success" or "result" is false (or the text "false")
    bool explicitTrue = false;   // "success" or "result" is true (or the text "true")
    // An "error" or "errors" member that is not null, false or empty, or a text member
    // that holds "Error" or "error".
    bool errorMessage = false;
    bool task = false;  // a "task" member that is not null, false or empty

    // An explicit false or an error message: never an accepted upload.
    bool Refuses() const { return explicitFalse || errorMessage; }
    // An explicit true, and nothing that refuses.
    bool Accepts() const { return explicitTrue && !Refuses(); }
};

// The reply read as a JSON object; none when it is not one (not JSON, or a JSON value
// of another kind, such as a bare true).
std::optional<JsonUploadReply> ReadJsonUploadReply(std::string_view reply);

// Whether the body of a 200 reply to a configuration upload accepts it. A JSON object:
// when it accepts (above). Any other reply: when it holds "true" and "correctly" or
// "success" (case-sensitive).
bool ConfigUploadAccepted(std::string_view reply);

}  // namespace halvex::replies
