#include "driver/firmware_status.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "common/log.h"
#include "driver/upload_reply.h"

namespace {

bool Has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// What the reply says, read as the device means it: a JSON reply by its members, any
// other reply by its words. The words that tell refusals apart are looked for in either.
int ReplyStatus(bool rawForm, long httpStatus, std::string_view reply, std::string_view url) {
    const auto json = halvex::replies::ReadJsonUploadReply(reply);
    if (json && !json->Understood()) {
        halvex::replies::LogUnreadableReply("firmware upgrade at " + halvex::LogField(url), reply);
    }
    const bool refusingWords = !json && halvex::replies::WordsRefuse(reply);
    const bool accepts = json ? json->Accepts() : Has(reply, "success") && Has(reply, "true") && !refusingWords;
    if (accepts) return kFirmwareAccepted;
    if (rawForm) {
        if (Has(reply, "not_authorized")) return kFirmwareNotAuthorised;
        // The device took the image as an upgrade task.
        const bool task = json ? json->TakenAsTask() : Has(reply, "task") && !refusingWords;
        return task ? kFirmwareAccepted : kFirmwareRefused;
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
                        bool repliedAfterWholeBody, std::string_view url) {
    if (transfer != CURLE_OK) return httpStatus == 401 ? kFirmwareNotAuthorised : static_cast<int>(transfer);
    const int said = ReplyStatus(rawForm, httpStatus, reply, url);
    if (said != kFirmwareAccepted) return said;
    if (httpStatus < 200 || httpStatus > 299) return kFirmwareRefused;
    return repliedAfterWholeBody ? kFirmwareAccepted : kFirmwareStoppedEarly;
}
