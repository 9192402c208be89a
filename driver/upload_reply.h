// What a device's reply to an upload (a configuration file, a firmware image) says. A
// reply whose first non-blank byte is "{" or "[" is read as JSON, by its members; any
// other reply by the words it holds.
#pragma once

#include <optional>
#include <string_view>

namespace halvex::replies {

// The members of a JSON reply that decide whether the device took the upload: those of
// a top-level object, or of the first object in a top-level array. Only that object's
// own members count, not those of objects inside it.
//
// A reply that is not valid JSON is mended where the parser shows the damage, each mend
// keeping the meaning of every other member: a number out of range becomes 1, a
// trailing comma goes, a byte that is not UTF-8 becomes "?", a lone surrogate escape
// becomes "\ufffd", and the backslash of any other broken escape becomes a literal
// backslash. A reply still unreadable after that is read up to where it breaks.
struct JsonUploadReply {
    bool explicitFalse = false;  // "success" or "result" is false (or the text "false")
    bool explicitTrue = false;   // "success" or "result" is true (or the text "true")
    // An "error" or "errors" member that is not 0, false, null, "" or empty.
    bool errorMember = false;
    bool errorWords = false;  // a text member that holds "Error" or "error"
    bool task = false;        // a "task" member that is not null, false, "" or empty
    // The object was found and the whole reply read (after the mends, if any).
    bool whole = false;

    // An explicit false, an error member, or without an explicit true an error in a
    // text: never an accepted upload, wherever in a broken reply it was found.
    bool Refuses() const { return explicitFalse || errorMember || (errorWords && !explicitTrue); }
    // A whole reply with an explicit true and nothing that refuses.
    bool Accepts() const { return whole && explicitTrue && !Refuses(); }
    // A whole reply with a task and nothing that refuses.
    bool TakenAsTask() const { return whole && task && !Refuses(); }
    // Whether the reply says anything: read whole, or refusing in what could be read.
    bool Understood() const { return whole || Refuses(); }
};

// The reply read as JSON; none when its first non-blank byte is neither "{" nor "["
// (a reply of words, or a bare JSON value such as true).
std::optional<JsonUploadReply> ReadJsonUploadReply(std::string_view reply);

// Whether a reply of words refuses whatever else it says: it holds "Error", "error",
// "fail", "refused" or "denied" (case-sensitive).
bool WordsRefuse(std::string_view reply);

// Logs that the reply to `upload` (what was uploaded where) says nothing that can be
// read, quoting its first bytes.
void LogUnreadableReply(std::string_view upload, std::string_view reply);

// Whether the body of a 200 reply to a configuration upload to `device` accepts it. A
// JSON reply: when it accepts (above); one that cannot be understood is logged. Any
// other reply: when it holds "true" and "correctly" or "success", and no word that
// refuses (case-sensitive).
bool ConfigUploadAccepted(std::string_view reply, std::string_view device = {});

}  // namespace halvex::replies
