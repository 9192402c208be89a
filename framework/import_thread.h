// One recorded-video import: reads the device clock, opens the export, pulls it
// step by step at the requested bandwidth and reports progress to the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/thread/thread.hpp>

class CNetworkCamera;

// Import status values reported through ImportStatusClbk.
enum ImportStatus : int32_t {
    kImportFinished = 0,
    kImportAbortRequested = 4,
    kImportOpenFailed = 5,  // an open that failed without a non-zero code of its own
    kImportInternalException = 6,
    kImportInFuture = 8,
    kImportFinishedMissingEnd = 9,
    kImportStarted = 11,
};

// Results of a read step. A data result asks for the next step; the end results finish
// the import; any other value ends it and is reported to the host as its status.
enum ImportReadResult : int32_t {
    kReadComplete = 0,       // the export's end marker came
    kReadNoBuffer = 1,       // the step's buffers could not be allocated
    kReadFailed = 5,         // a read failed, or a length is above its limit
    kReadShortPayload = 6,   // a video frame below its minimum payload
    kReadBadPacket = 7,      // bad magic, or a packet type an export does not carry
    kReadNoExport = 8,       // no export stream: the handshake failed, a stop came, the
                             // export ended before its first packet, or it carried a
                             // packet other than video (it asks for video only)
    kReadData = 12,          // a video frame was delivered
    kReadDataMore = 13,      // a packet other than video was handled; the export goes on
    kReadMissingEnd = 14,    // the export ended without its end marker
};

class CNCImportThread {
public:
    // Stores the request and starts the thread (none with a null device).
    CNCImportThread(uint64_t start, uint64_t end, int bandwidth, int importArg, int importId,
                    CNetworkCamera* device);
    CNCImportThread(const CNCImportThread&) = delete;
    CNCImportThread& operator=(const CNCImportThread&) = delete;
    // Sets the abort flag and waits for the thread.
    virtual ~CNCImportThread();

    // Whether the thread was started.
    bool IsStarted() const { return m_thread.joinable(); }

    // The pause, in milliseconds, after a data step: the time the bytes so far take at the
    // bandwidth (kbit/s, 1 kbit = 1024 bits) minus the time that has passed (100-ns units).
    // A bandwidth below 1 counts as 1.
    static int64_t PacingPauseMs(int64_t totalBytes, int32_t bandwidth, int64_t elapsed);

    std::atomic<bool> m_abort{false};
    boost::thread m_thread;
    CNetworkCamera* m_device;
    std::atomic<int32_t> m_bandwidth;
    int32_t m_importArg;
    int32_t m_importId;
    uint64_t m_start;
    uint64_t m_end;

private:
    void Run();
    void Transfer(uint64_t start, uint64_t end, uint64_t offset);
    void Pace(int64_t& total, int bytes, int64_t t0);
    void Status(int32_t status, const std::string& text);
};
