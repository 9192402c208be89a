// A device's reply to a configuration upload or a firmware upgrade, read as the upload
// reads it: as JSON, mended where it is damaged, or by its words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/firmware_status.h"
#include "driver/upload_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    if (const auto json = halvex::replies::ReadJsonUploadReply(reply)) {
        // Nothing that refuses is ever an acceptance.
        if (json->Refuses() && (json->Accepts() || json->TakenAsTask())) std::abort();
    }
    (void)FirmwareFinalStatus(size % 2 == 0, CURLE_OK, 200, reply, true);
    return 0;
}
