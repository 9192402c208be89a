#include "driver/firmware_status.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

bool Has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// What the reply's words say, read as the device means them.
int ReplyStatus(bool rawForm, long httpStatus, std::string_view reply) {
    if (Has(reply, "success") && Has(reply, "true") && !Has(reply, "Error") && !Has(reply, "error")) {
        return kFirmwareAccepted;
    }
    if (rawForm) {
        if (Has(reply, "not_authorized")) return kFirmwareNotAuthorised;
        return Has(reply, "task") ? kFirmwareAccepted : kFirmwareRefused;
    }
    const std::string low = Lower(reply);
    if (httpStatus == 401 || Has(low, "not_authorized") || Has(low, "unauthorized") || Has(low, "401")) {
        return kFirmwareNotAuthorised;
    }
    if (Has(low, "invalid") || Has(low, "413")) return kFirmwareInvalidImage;
    return kFirmwareRefused;
}

}  // namespace

int FirmwareFinalStatus(bool rawForm, CURLcode transfer, long httpStatus, std::string_view reply,
                        bool wholeBodySent) {
    if (transfer != CURLE_OK) return httpStatus == 401 ? kFirmwareNotAuthorised : static_cast<int>(transfer);
    const int said = ReplyStatus(rawForm, httpStatus, reply);
    if (said != kFirmwareAccepted) return said;
    if (httpStatus < 200 || httpStatus > 299) return kFirmwareRefused;
    return wholeBodySent ? kFirmwareAccepted : kFirmwareStoppedEarly;
}
