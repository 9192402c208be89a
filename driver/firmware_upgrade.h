// The state of a firmware upload, shared by FirmwareUpgrade (the host's threads), the
// upload thread and libcurl's read callback.
//
// Hand-over: the host's thread only appends a piece to the buffer under `mutex` and
// wakes the read callback; the transfer itself is touched by the upload thread alone.
// The read callback asks the host for the next piece and, when none has arrived by the
// time the host's callback returns, waits for one (or an abort) up to the stall limit.
//
// An upload is claimed by its first piece (`active`); from then on every piece and
// every abort belongs to it, also while the first call still probes the device. Each
// claimed upload ends with exactly one final report; a first piece while one is claimed
// and a further piece that none waits for are refused by FirmwareUpgrade's result.
// Once the upload thread is asked to stop (the host let the device go), the upload ends
// at its next read or wait and calls the host no more.
#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class CHalvexAnalytic;
namespace halvex::driver {
struct HostCall;
}

struct FirmwareUploadState {
    std::mutex mutex;                    // every field below
    std::condition_variable handedOver;  // a piece arrived, or an abort
    std::size_t readPos = 0;             // next unsent byte of the owner's firmwareBuffer
    uint64_t bodySize = 0;               // multipart head + image + multipart tail
    std::size_t available = 0;           // bytes from readPos not yet handed to libcurl
    bool lastPieceIn = false;            // the buffer holds the image's last piece (and the tail)
    CURL* curl = nullptr;                // the running transfer (upload thread only)
    int status = 0;                      // the final status last reported
    CHalvexAnalytic* owner = nullptr;
    halvex::driver::HostCall* probe = nullptr;  // the manufacturer probe under way: an abort stops it

    bool active = false;     // an upload is claimed and has not made its final report yet
    bool formKnown = false;  // the probe has ended: head (and tail) are in the buffer
    bool stalled = false;    // no piece arrived within the stall limit
    uint64_t handovers = 0;  // pieces handed over so far (the read callback waits for a change)
    uint64_t imageSize = 0;
    uint64_t imageReceived = 0;  // image bytes handed over so far
    bool rawForm = false;
    std::string tail;
    std::string url;
    std::string user;
    std::string password;
    long stallSeconds = 60;
};

// libcurl's read callback of the upload; `state` is the owner's FirmwareUploadState.
size_t FirmwareReadCallback(char* buffer, size_t size, size_t count, void* state);
