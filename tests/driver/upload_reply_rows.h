// Device replies to an upload and what each means for SendConfiguration and for the
// firmware upgrade in either form; read over bytes (transfer_parsing_test) and end to
// end through the simulator (config_firmware_e2e_test).
#pragma once

#include <string>
#include <vector>

namespace upload_reply_rows {

struct Row {
    const char* name;
    std::string reply;  // the body of a 200 reply, as the device sends its bytes
    bool configAccepted;
    int rawStatus;   // final status of the bare-image upgrade
    int formStatus;  // final status of the multipart-form upgrade
};

inline std::vector<Row> Rows() {
    return {
        // A JSON reply that is not strictly valid still refuses by its members,
        // wherever the damage lies.
        {"number out of range", R"({"success": false, "reboot_required": true, "size": 1e400})", false, 200, 200},
        {"trailing comma", R"({"success": false, "reboot_required": true,})", false, 200, 200},
        {"unknown escape", R"({"success": false, "reboot_required": true, "note": "\x"})", false, 200, 200},
        {"lone surrogate", R"({"success": false, "reboot_required": true, "note": "\ud800"})", false, 200, 200},
        {"Latin-1 byte", "{\"success\": false, \"reboot_required\": true, \"note\": \"caf\xe9\"}", false, 200, 200},
        {"bare image, number out of range", R"({"success": false, "task": null, "size": 1e400})", false, 200, 200},
        {"damage before the refusal", R"({"size": 1e400, "note": "\x", "success": false, "retry": true})", false,
         200, 200},
        {"surrogate before another escape", R"({"note": "\ud800\u0041", "success": false, "retry": true})", false,
         200, 200},
        {"error member out of range", R"({"success": true, "error": 1e400})", false, 200, 200},
        {"trailing comma in a list", R"({"errors": ["disk full",], "success": true})", false, 200, 200},
        // ... and accepts once mended, when it says so and nothing refuses.
        {"accepted with a Latin-1 byte", "{\"result\": true, \"note\": \"caf\xe9\"}", true, 0, 0},
        {"accepted with a trailing comma", R"({"result": true, "message": "stored",})", true, 0, 0},
        // A top-level array is read by its first object.
        {"refusal in an array", R"([{"success": false, "retry": true}])", false, 200, 200},
        {"first object decides", R"([{"success": false}, {"success": true}])", false, 200, 200},
        {"acceptance in an array", R"([{"result": true}])", true, 0, 0},
        // A reply that cannot be read whole never accepts.
        {"cut short", R"({"success": true, "message": "stored correctly")", false, 200, 200},
        {"array without an object", R"(["success", true, "task"])", false, 200, 200},
        // An empty error member is no error, an empty task no task, and an explicit
        // true decides over the words of a message.
        {"error 0", R"({"success": true, "error": 0})", true, 0, 0},
        {"empty error text", R"({"success": true, "error": ""})", true, 0, 0},
        {"error false, empty errors", R"({"result": true, "error": false, "errors": ""})", true, 0, 0},
        {"error words in a message", R"({"success": true, "message": "written without error"})", true, 0, 0},
        {"empty task", R"({"task": ""})", false, 200, 200},
        {"error 5", R"({"success": true, "error": 5})", false, 200, 200},
        // A reply of words: a word that refuses decides over "task" and "true".
        {"error naming a task", "Error: no upgrade task could be started", false, 200, 200},
        {"failed task", "upgrade task failed", false, 200, 200},
        {"refused after success", "success: true, but the image was refused", false, 200, 200},
        {"denied", "denied: true success correctly", false, 200, 200},
        {"task queued", "task queued", false, 0, 200},
        {"true and correctly", "true: written correctly", true, 200, 200},
    };
}

}  // namespace upload_reply_rows
