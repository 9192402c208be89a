// One recorded-video import: reads the device clock, opens the export, pulls it
// step by step at the requested bandwidth and reports progress to the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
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
    kImportClockUnreadable = 10,  // the device clock could not be read: no time range to ask for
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
    kReadNoExport = 8,       // no export stream: the handshake failed, the import's stop came,
                             // or the export ended before its first packet
    kReadData = 12,          // a video frame was delivered
    kReadDataMore = 13,      // a packet other than video (parameter blocks, audio, metadata,
                             // an empty frame) was handled; the export goes on
    kReadMissingEnd = 14,    // the export ended without its end marker
    kReadHeldBack = 15,      // a video frame came before the export named a known codec: it was
                             // read but not delivered; the export goes on (the final status
                             // text counts these frames)
};

// The device owns one of these for its whole life; each Start runs one import on it.
class CNCImportThread {
public:
    // No thread runs until Start; with a null device none ever does.
    explicit CNCImportThread(CNetworkCamera* device);
    CNCImportThread(const CNCImportThread&) = delete;
    CNCImportThread& operator=(const CNCImportThread&) = delete;
    // Sets the abort flag and waits for every import thread.
    virtual ~CNCImportThread();

    // Stores the request and starts its thread; called under the device's import lock with
    // m_importRunning just set. An import whose final status is still being delivered (the
    // host may start the next one from inside that callback) keeps its thread; the new one
    // gets another. False when no thread could be started.
    bool Start(uint64_t start, uint64_t end, int bandwidth, int importArg, int importId);
    // The import a stop was aimed at: its ticket (0: none), and the thread body that runs it.
    struct Aim {
        uint64_t ticket = 0;
        halvex::framework::WorkerThread* thread = nullptr;
        uint64_t generation = 0;
    };

    // The host's abort: sets the abort flag and the stop, and wakes the pacing pause.
    Aim Abort();
    // A stop of the device or of its stream 0: the import's stop without the abort, so the
    // import ends as its next step fails. Called under the device's import lock while the
    // import runs, so it never reaches a later one; the aim names that import, so whatever
    // is woken for it after the lock is released (its connection, its web-service call) is
    // woken for it only.
    Aim Halt();
    // Waits until the import aimed at has delivered its last callback (its final status
    // included) and its thread body has returned; never for a later import. False, at once,
    // on that import's own thread or where the wait would close a cycle of waits.
    bool WaitFor(const Aim& aim);
    // Whether the calling thread is one of the import threads (inside an import callback).
    bool OnImportThread();
    // Aborts and waits for every import thread but the calling one; no import starts
    // meanwhile.
    void Stop();

    // The pause, in milliseconds, after a data step: the time the bytes so far take at the
    // bandwidth (kbit/s, 1 kbit = 1024 bits) minus the time that has passed (100-ns units).
    // A bandwidth below 1 counts as 1.
    static int64_t PacingPauseMs(int64_t totalBytes, int32_t bandwidth, int64_t elapsed);

    // The running import's flags: both cleared by Start. The abort decides the notices; the
    // stop is what the driver's work for the import (its web-service calls, the export
    // connection's waits) watches.
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_stop{false};
    CNetworkCamera* m_device;
    std::atomic<int32_t> m_bandwidth{1};
    // The running import's id; written by Start under the device's import lock, read by
    // the host's throttle and abort under it.
    int32_t m_importId = 0;
    // The running (or last) import's ticket, new for each Start and never 0: the driver
    // tags the import's connection and web-service calls with it, so a stop aimed at one
    // import does nothing to a later one. Written by Start before the import's thread runs.
    std::atomic<uint64_t> m_ticket{0};

private:
    // What one import thread works on, copied when it starts.
    struct Request {
        uint64_t start, end;
        int32_t importArg, importId;
    };
    // How an import ends: its final notice, and what an abort that came does to it.
    enum class AbortRule { kNone, kFollows, kReplaces };
    struct Ending {
        int32_t status;
        std::string text;
        AbortRule abort;
    };

    void Run(Request request, halvex::framework::WorkerThread& self);
    Ending Import(Request& request, halvex::framework::WorkerThread& self);
    uint64_t ReadOpeningClock(halvex::framework::WorkerThread& self);
    Ending Transfer(const Request& request, uint64_t start, uint64_t end, uint64_t offset,
                    halvex::framework::WorkerThread& self);
    void Pace(int64_t& total, int bytes, int64_t t0, halvex::framework::WorkerThread& self);
    // Clears the device's running flag, then reports the ending: from then on the host may
    // start the next import, also from inside these callbacks.
    void Finish(int32_t importId, const Ending& ending);
    void Status(int32_t importId, int32_t status, const std::string& text);

    std::mutex m_threadsMutex;  // m_threads, m_current and m_ending
    // One thread per import that runs or is still delivering its final status; a thread
    // whose body has returned takes the next import.
    std::list<halvex::framework::WorkerThread> m_threads;
    halvex::framework::WorkerThread* m_current = nullptr;
    uint64_t m_currentGeneration = 0;  // the body of m_current that runs the current import
    uint64_t m_tickets = 0;            // the last ticket given out
    int m_ending = 0;  // Stops running: no import starts meanwhile
};
