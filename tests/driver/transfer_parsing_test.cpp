// The pure parts of the configuration and firmware transfers: the hash scan, the
// firmware form's framing and the final status of an upload.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "driver/config_hash.h"
#include "driver/firmware_status.h"
#include "driver/multipart_head.h"
#include "driver/upload_reply.h"
#include "upload_reply_rows.h"

namespace {

struct HashCase {
    const char* name;
    std::string headers;
    std::string body;
    const char* expected;
};

TEST(ConfigHash, SourcesInOrder) {
    const std::string stored = "stored-7";
    const HashCase cases[] = {
        {"header with blank", "HTTP/1.1 200 OK\r\nx-hash: 1234\r\n\r\n", "Configuration id: 9\r\n", "1234"},
        {"header without blank loses a character", "x-hash:1234\r\n", "", "234"},
        {"header first occurrence", "x-hash: a\r\nx-hash: b\r\n", "", "a"},
        // The hash ends at the end of its own line, whatever ends it.
        {"header line ended by LF only", "x-hash: 1234\nSet-Cookie: HXSESSION=s1\r\n", "Configuration id: 9\r\n",
         "1234"},
        {"header line at the end of the text", "x-hash: 1234", "", "1234"},
        // An empty header names no hash: the next line (a session cookie) is never taken.
        {"empty header before a cookie", "x-hash:\r\nSet-Cookie: HXSESSION=s1; Path=/\r\n\r\n", "", "stored-7"},
        {"empty header with its blank", "x-hash: \r\nSet-Cookie: HXSESSION=s1\r\n", "", "stored-7"},
        {"empty header, body line", "x-hash:\r\nSet-Cookie: HXSESSION=s1\r\n", "Configuration id: 9\r\n", "9"},
        {"empty header ended by LF", "x-hash:\nSet-Cookie: HXSESSION=s1\n", "", "stored-7"},
        {"header of one character after the colon", "x-hash:1\r\nSet-Cookie: HXSESSION=s1\r\n", "", "stored-7"},
        {"header label at the very end", "HTTP/1.1 200 OK\r\nx-hash:", "", "stored-7"},
        {"header label one short of its value", "x-hash: ", "", "stored-7"},
        {"header name is case-sensitive", "X-Hash: 1234\r\n", "Configuration id: 9\r\n", "9"},
        {"body line ended by CR LF", "", "<a/>\r\nConfiguration id: 77\r\nrest", "77"},
        {"body line ended by LF", "", "Configuration id: 77\n<config/>", "77"},
        {"body LF line before later CR LF lines", "", "Configuration id: 77\n<a/>\r\n<b/>\r\n", "77"},
        {"body line without an end is empty", "", "Configuration id: 77", ""},
        {"body label at the very end", "", "<a/>Configuration id:", ""},
        {"body label without its blank", "", "Configuration id:77\r\n", "7"},
        {"neither gives the stored text", "x-other: 1\r\n", "<config/>", "stored-7"},
        {"empty texts give the stored text", "", "", "stored-7"},
    };
    for (const HashCase& c : cases) {
        EXPECT_EQ(FindConfigHash(c.headers, c.body, stored), c.expected) << c.name;
    }
}

TEST(ConfigHash, NeverReadsPastItsTexts) {
    // The texts cut at every length, each in a heap block of exactly that size (the
    // address sanitizer sees a read past it).
    const std::string header = "x-hash: 12\r";
    const std::string body = "Configuration id: 34\n";
    const auto scan = [](const std::string& text, size_t n, bool asHeader) {
        std::unique_ptr<char[]> exact(new char[n == 0 ? 1 : n]);
        std::memcpy(exact.get(), text.data(), n);
        const std::string_view cut(exact.get(), n);
        return asHeader ? FindConfigHash(cut, "", "s") : FindConfigHash("", cut, "s");
    };
    for (size_t n = 0; n <= header.size(); ++n) {
        // Up to "x-hash: " no hash is named; the text's end ends the line.
        EXPECT_EQ(scan(header, n, true), n < 9 ? "s" : (n == 9 ? "1" : "12")) << n;
    }
    for (size_t n = 0; n <= body.size(); ++n) {
        EXPECT_EQ(scan(body, n, false), n == body.size() ? "34" : (n < 17 ? "s" : "")) << n;
    }
}

TEST(FirmwareForm, HeadAndTailBytes) {
    EXPECT_EQ(FirmwareMultipartHead(8443),
              "--------------------------5c7023f32c31289b\r\n"
              "Content-Disposition: form-data; name=\"file\"; filename=\"fileUpgradeFw.upg\"\r\n"
              "Content-Type: application/octet-stream\r\n"
              "\r\n");
    EXPECT_EQ(FirmwareMultipartHead(0xFFFF),
              "--------------------------5c7023f32c31289b\r\n"
              "Content-Disposition: form-data; name=\"file\"; filename=\"fileUpgradeFw.wsz\"\r\n"
              "Content-Type: application/octet-stream\r\n"
              "\r\n");
    EXPECT_EQ(FirmwareMultipartHead(0), FirmwareMultipartHead(8443));
    EXPECT_EQ(FirmwareMultipartTail(), "\r\n--------------------------5c7023f32c31289b--\r\n");
    EXPECT_EQ(std::string(kFirmwareFormContentType),
              "Content-Type: multipart/form-data; boundary=------------------------5c7023f32c31289b");
}

struct StatusCase {
    bool raw;
    CURLcode transfer;
    long http;
    const char* reply;
    int expected;
    bool wholeBodySent = true;
};

TEST(FirmwareStatus, FromTransferAndReply) {
    const StatusCase cases[] = {
        // Either form: accepted only with "success" and "true" and no "Error"/"error".
        {true, CURLE_OK, 200, "{\"success\": true}", 0},
        {false, CURLE_OK, 200, "{\"success\": true}", 0},
        // An explicit true decides over the words of a message.
        {false, CURLE_OK, 200, "{\"success\": true, \"message\": \"Error 413\"}", 0},
        {true, CURLE_OK, 200, "{\"success\": true, \"note\": \"error\"}", 0},
        {true, CURLE_OK, 200, "{\"note\": \"error\", \"task\": \"upgrade\"}", 200},
        // Bare image: case-sensitive words.
        {true, CURLE_OK, 200, "{\"message\": \"not_authorized\"}", 201},
        {true, CURLE_OK, 200, "{\"message\": \"Not_Authorized\"}", 200},
        {true, CURLE_OK, 200, "{\"task\": \"scheduled\"}", 0},
        {true, CURLE_OK, 401, "denied", 200},
        {true, CURLE_OK, 200, "", 200},
        // Multipart form: lower-cased words and the reply's status.
        {false, CURLE_OK, 200, "{\"message\": \"NOT_Authorized\"}", 201},
        {false, CURLE_OK, 200, "Unauthorized", 201},
        {false, CURLE_OK, 200, "code 401", 201},
        {false, CURLE_OK, 401, "denied", 201},
        {false, CURLE_OK, 200, "Invalid image", 202},
        {false, CURLE_OK, 200, "{\"code\": 413}", 202},
        {false, CURLE_OK, 200, "{\"success\": false}", 200},
        // A failed transfer: 201 after a 401, else libcurl's code.
        {false, CURLE_ABORTED_BY_CALLBACK, 0, "", CURLE_ABORTED_BY_CALLBACK},
        {true, CURLE_OPERATION_TIMEDOUT, 0, "", CURLE_OPERATION_TIMEDOUT},
        {true, CURLE_SEND_ERROR, 401, "", 201},
        {false, CURLE_COULDNT_CONNECT, 0, "{\"success\": true}", CURLE_COULDNT_CONNECT},
        // Accepted only in a 2xx reply: outside it, words that accept give 200.
        {true, CURLE_OK, 500, "{\"task\": \"failed\"}", 200},
        {false, CURLE_OK, 500, "{\"success\": true}", 200},
        {true, CURLE_OK, 302, "{\"success\": true}", 200},
        {true, CURLE_OK, 202, "{\"task\": \"scheduled\"}", 0},
        {false, CURLE_OK, 204, "{\"success\": true}", 0},
        {false, CURLE_OK, 500, "{\"code\": 413}", 202},
        // A JSON object is read by its members: an explicit false or an error message
        // refuses, whatever words it holds; "true" elsewhere accepts nothing.
        {true, CURLE_OK, 200, R"({"success": false, "message": "Error: upgrade task refused"})", 200},
        {false, CURLE_OK, 200, R"({"success": false, "retry": true})", 200},
        {false, CURLE_OK, 200, R"({"success": false, "reboot_required": true})", 200},
        {true, CURLE_OK, 200, R"({"success": false, "reboot_required": true})", 200},
        {true, CURLE_OK, 200, R"({"success": true, "result": false})", 200},
        {true, CURLE_OK, 200, R"({"success": true, "success": false})", 200},
        {true, CURLE_OK, 200, R"({"success": false, "task": "upgrade"})", 200},
        {true, CURLE_OK, 200, R"({"task": "upgrade", "error": {"code": 5}})", 200},
        {true, CURLE_OK, 200, R"({"status": "done", "retry": true, "last_task": 1})", 200},
        {false, CURLE_OK, 200, R"j({"success": false, "message": "image too large (413)"})j", 202},
        {false, CURLE_OK, 200, R"({"success": false, "message": "Unauthorized"})", 201},
        {true, CURLE_OK, 200, R"({"success": false, "message": "not_authorized"})", 201},
        // ... and accepts by an explicit true (or the text "true"), for the bare image
        // also by a task; a member of an inner object does not count.
        {false, CURLE_OK, 200, R"({"result": true})", 0},
        {false, CURLE_OK, 200, R"({"success": "true", "message": "upgrading"})", 0},
        {true, CURLE_OK, 200, R"({"task": {"id": 7}})", 0},
        {false, CURLE_OK, 200, R"({"task": {"id": 7}})", 200},
        {true, CURLE_OK, 200, R"({"task": null, "retry": true})", 200},
        {true, CURLE_OK, 200, R"({"outcome": {"success": true}})", 200},
        {true, CURLE_OK, 200, R"({"outcome": {"success": false}, "success": true})", 0},
        // Not JSON: the words decide.
        {true, CURLE_OK, 200, "success: true", 0},
        {true, CURLE_OK, 200, "true success", 0},
        // JSON that cannot be read whole never accepts.
        {true, CURLE_OK, 200, R"(["success", true])", 200},
        {true, CURLE_OK, 200, R"({"success": true)", 200},
        {true, CURLE_OK, 200, "task queued; success=false", 0},
        // The device answered before it had read the whole body.
        {true, CURLE_OK, 200, "{\"success\": true}", kFirmwareStoppedEarly, false},
        {true, CURLE_OK, 200, "{\"task\": \"scheduled\"}", kFirmwareStoppedEarly, false},
        {false, CURLE_OK, 200, "{\"success\": true}", kFirmwareStoppedEarly, false},
        {false, CURLE_OK, 200, "{\"code\": 413}", 202, false},
        {true, CURLE_OK, 500, "{\"success\": true}", 200, false},
    };
    for (const StatusCase& c : cases) {
        EXPECT_EQ(FirmwareFinalStatus(c.raw, c.transfer, c.http, c.reply, c.wholeBodySent), c.expected)
            << (c.raw ? "raw " : "form ") << c.transfer << " " << c.http << " " << c.reply
            << (c.wholeBodySent ? "" : " (body not sent whole)");
    }
}

// The body of a 200 reply to a configuration upload.
TEST(ConfigUploadReply, AcceptedOnlyWhenItSaysSo) {
    struct Case {
        std::string reply;
        bool accepted;
    };
    const Case cases[] = {
        // A JSON object: an explicit true, and no explicit false or error message.
        {R"({"result": true, "message": "configuration uploaded correctly"})", true},
        {R"({"success": true})", true},
        {R"({"result": "true"})", true},
        {R"({"result": false, "success": false, "retry": true})", false},
        {R"({"result": false, "message": "not uploaded correctly", "reboot_required": true})", false},
        {R"({"result": true, "success": false})", false},
        {R"({"result": true, "result": false})", false},
        {R"({"result": true, "message": "Error in line 3"})", true},
        {R"({"result": true, "errors": ["line 3"]})", false},
        {R"({"result": true, "errors": []})", true},
        {R"({"message": "uploaded correctly", "retry": true})", false},
        {R"({"result": 1, "message": "success"})", false},
        {R"({"data": {"result": true}, "success": "yes"})", false},
        // Not a JSON object: "true" and "correctly" or "success", case-sensitive.
        {"upload success: true", true},
        {"true, written correctly", true},
        {"true", false},
        {"True success", false},
        {"success", false},
        {"", false},
        // JSON that cannot be read whole never accepts.
        {R"(["success", true])", false},
        {R"({"success": true,)", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(halvex::replies::ConfigUploadAccepted(c.reply), c.accepted) << c.reply;
    }
}

// Replies the JSON reader must survive: deep nesting, odd bytes, a huge member.
TEST(ConfigUploadReply, HostileRepliesAreReadWithoutHarm) {
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    ASSERT_TRUE(halvex::replies::ReadJsonUploadReply(deep));
    EXPECT_FALSE(halvex::replies::ReadJsonUploadReply(deep)->Understood());
    const std::string deepInObject = "{\"success\": true, \"x\": " + deep + "}";
    ASSERT_TRUE(halvex::replies::ReadJsonUploadReply(deepInObject));
    EXPECT_TRUE(halvex::replies::ReadJsonUploadReply(deepInObject)->Accepts());
    EXPECT_FALSE(halvex::replies::ConfigUploadAccepted(std::string("{\"success\": true\0}", 18)));
    EXPECT_FALSE(halvex::replies::ReadJsonUploadReply("\xff\xfe{}"));
    const std::string big = "{\"message\": \"" + std::string(1 << 20, 'a') + "error\", \"success\": true}";
    ASSERT_TRUE(halvex::replies::ReadJsonUploadReply(big));
    EXPECT_TRUE(halvex::replies::ReadJsonUploadReply(big)->errorWords);
    EXPECT_TRUE(halvex::replies::ReadJsonUploadReply(big)->Accepts());
}

// One table of replies for both readers: what SendConfiguration and either form of the
// firmware upgrade make of each.
TEST(UploadReplyRows, ConfigurationAndFirmwareReadEachReplyAlike) {
    for (const upload_reply_rows::Row& row : upload_reply_rows::Rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(halvex::replies::ConfigUploadAccepted(row.reply), row.configAccepted);
        EXPECT_EQ(FirmwareFinalStatus(true, CURLE_OK, 200, row.reply, true), row.rawStatus);
        EXPECT_EQ(FirmwareFinalStatus(false, CURLE_OK, 200, row.reply, true), row.formStatus);
    }
}

// The mends keep what a damaged reply says in every member around the damage.
TEST(UploadReplyRows, MendedRepliesKeepTheirMembers) {
    struct Case {
        const char* name;
        std::string reply;
        bool whole;
        bool explicitTrue;
        bool explicitFalse;
        bool errorMember;
        bool task;
    };
    const Case cases[] = {
        {"several kinds of damage", "{\"a\": -1e400, \"b\": \"\\q\\udc00\xff\", \"task\": \"t\", \"c\": [1,],}", true,
         false, false, false, true},
        {"surrogate pair kept", R"({"note": "\ud83d\ude00\x", "success": true})", true, true, false, false, false},
        {"short unicode escape", R"({"note": "\u12G4", "result": false})", true, false, true, false, false},
        {"escaped backslash is no escape", R"({"note": "\\", "error": "x\y"})", true, false, false, true, false},
        // Cut short inside a member: what came before still counts, the cut one not.
        {"cut in the error text", R"({"success": false, "error": "disk)", false, false, true, false, false},
        {"cut before a comma", R"({"task": "t", "result": true,)", false, true, false, false, true},
        {"comma alone is no trailing comma", R"({"success": true, , "error": 1})", false, true, false, false, false},
        {"overlong UTF-8", "{\"result\": true, \"note\": \"\xc0\xaf\"}", true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = halvex::replies::ReadJsonUploadReply(c.reply);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->whole, c.whole);
        EXPECT_EQ(read->explicitTrue, c.explicitTrue);
        EXPECT_EQ(read->explicitFalse, c.explicitFalse);
        EXPECT_EQ(read->errorMember, c.errorMember);
        EXPECT_EQ(read->task, c.task);
    }
    // Blanks before the brace still make a JSON reply; anything else before it does not.
    EXPECT_TRUE(halvex::replies::ReadJsonUploadReply(" \r\n\t{\"success\": false}"));
    EXPECT_FALSE(halvex::replies::ReadJsonUploadReply("ok {\"success\": false}"));
    EXPECT_FALSE(halvex::replies::ReadJsonUploadReply("true"));
    // Damage beyond what a few mends repair leaves the reply unread, not accepted.
    std::string many = "{\"success\": true";
    for (int i = 0; i < 40; ++i) many += ", \"n" + std::to_string(i) + "\": 1e400";
    many += "}";
    EXPECT_FALSE(halvex::replies::ConfigUploadAccepted(many));
}

}  // namespace
