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
    // The device answered before it had read the whole body (whatever the answer said,
    // unless it refused the image): the image did not reach it, as when the sending
    // fails, so the final status is libcurl's code for that.
    kFirmwareStoppedEarly = CURLE_SEND_ERROR,
};

// `rawForm`: the bare image was posted (else the multipart form). `transfer` is the
// transfer's result, `httpStatus` the reply's status and `reply` its body;
// `wholeBodySent`: every byte of the announced body went out.
//
// 0 only for a 2xx reply to the whole body that accepts the image ("success" and "true"
// and no "Error"/"error"; for the bare image also "task"). A reply that refuses the image
// gives 200, 201 or 202 by its words; any other reply outside 2xx gives 200; a reply that
// accepts a body the device stopped reading early gives kFirmwareStoppedEarly.
int FirmwareFinalStatus(bool rawForm, CURLcode transfer, long httpStatus, std::string_view reply,
                        bool wholeBodySent);
