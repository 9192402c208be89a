// One recorded-video import: reads the device clock, opens the export, pulls it
// step by step at the requested bandwidth and reports progress to the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/worker_thread.h"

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
    kReadNoExport = 8,       // no export stream: the handshake failed, a stop came, or the
                             // export ended before its first packet
    kReadData = 12,          // a video frame was delivered
    kReadDataMore = 13,      // a packet other than video (parameter blocks, audio, metadata)
                             // was handled; the export goes on
    kReadMissingEnd = 14,    // the export ended without its end marker
};

// The device owns one of these for its whole life; each Start runs one import on it.
class CNCImportThread {
public:
    // No thread runs until Start; with a null device none ever does.
    explicit CNCImportThread(CNetworkCamera* device);
    CNCImportThread(const CNCImportThread&) = delete;
    CNCImportThread& operator=(const CNCImportThread&) = delete;
    // Sets the abort flag and waits for the thread.
    virtual ~CNCImportThread();

    // Stores the request and starts its thread, after joining the previous import's
    // (which has cleared m_importRunning). False when no thread could be started.
    bool Start(uint64_t start, uint64_t end, int bandwidth, int importArg, int importId);
    // Sets the abort flag and wakes the pacing pause; any thread.
    void Abort();
    // Aborts and waits for the thread (not on the import thread itself).
    void Stop();

    // Whether the thread runs now.
    bool IsStarted() const { return m_thread.Running(); }

    // The pause, in milliseconds, after a data step: the time the bytes so far take at the
    // bandwidth (kbit/s, 1 kbit = 1024 bits) minus the time that has passed (100-ns units).
    // A bandwidth below 1 counts as 1.
    static int64_t PacingPauseMs(int64_t totalBytes, int32_t bandwidth, int64_t elapsed);

    std::atomic<bool> m_abort{false};
    halvex::framework::WorkerThread m_thread;
    CNetworkCamera* m_device;
    std::atomic<int32_t> m_bandwidth{1};
    // The request; written by Start before the thread begins, read by it afterwards. The
    // id is also read by the host's throttle and abort under the device's import lock.
    int32_t m_importArg = 0;
    int32_t m_importId = 0;
    uint64_t m_start = 0;
    uint64_t m_end = 0;

private:
    void Run();
    void Transfer(uint64_t start, uint64_t end, uint64_t offset);
    void Pace(int64_t& total, int bytes, int64_t t0);
    void Status(int32_t status, const std::string& text);
};
