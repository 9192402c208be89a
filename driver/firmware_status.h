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
};

// `rawForm`: the bare image was posted (else the multipart form). `transfer` is the
// transfer's result, `httpStatus` the reply's status and `reply` its body.
int FirmwareFinalStatus(bool rawForm, CURLcode transfer, long httpStatus, std::string_view reply);
