// The final status of a firmware upload, from the transfer's outcome and the device's reply.
#pragma once

#include <curl/curl.h>

#include <string_view>

// Final statuses besides libcurl's error codes.
enum FirmwareStatus : int {
    kFirmwareAccepted = 0,
    kFirmwareSetupFailed = 1,
    kFirmwareRefused = 200,
    kFirmwareNotAuthorised = 201,
    kFirmwareInvalidImage = 202,
    // The device's final reply arrived before libcurl had written the whole body
    // (whatever the reply said, unless it refused the image): the image did not reach
    // it, as when the sending fails, so the final status is libcurl's code for that.
    kFirmwareStoppedEarly = CURLE_SEND_ERROR,
};

// `rawForm`: the bare image was posted (else the multipart form). `transfer` is the
// transfer's result, `httpStatus` the reply's status and `reply` its body;
// `repliedAfterWholeBody`: libcurl had written every byte of the announced body to the
// connection when the reply's status line arrived.
//
// 0 only for a 2xx reply after the whole body that accepts the image. A JSON reply
// (upload_reply.h) accepts it with "success" or "result" true, and for the bare image
// also with a "task" member, never when it refuses or cannot be read whole; one that
// cannot be understood is logged with `url`. Any other reply accepts it by the words
// "success" and "true", for the bare image also "task", and never with a word that
// refuses ("Error", "error", "fail", "refused", "denied"). A reply that refuses the
// image gives 200, 201 or 202 by its words; any other reply outside 2xx gives 200; a
// reply that accepts a body it arrived before gives kFirmwareStoppedEarly.
//
// What the device read is not seen here: libcurl writes into the socket buffers, so
// when the unsent rest of the image fits in them it has all gone out before a device
// that stopped reading early answers, and then that device's reply alone decides.
int FirmwareFinalStatus(bool rawForm, CURLcode transfer, long httpStatus, std::string_view reply,
                        bool repliedAfterWholeBody, std::string_view url = {});
