#include "framework/import_thread.h"

#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "common/log.h"
#include "framework/network_camera.h"
#include "framework/thread_stacks.h"

using halvex::framework::WorkerThread;

namespace {

constexpr uint64_t kStartShift = 30000000;  // 3 s in 100-ns units
constexpr int64_t kUnitsPerMs = 10000;
constexpr int64_t kMaxPauseMs = 1000;
// The opening clock read is tried this often, with a short pause between the tries (a stop
// ends the pause at once).
constexpr int kClockReads = 3;
constexpr uint32_t kClockRetryPauseMs = 200;

int32_t AtLeastOne(int32_t bandwidth) { return bandwidth < 1 ? 1 : bandwidth; }

}  // namespace

CNCImportThread::CNCImportThread(CNetworkCamera* device) : m_device(device) {}

CNCImportThread::~CNCImportThread() { Stop(); }

bool CNCImportThread::Start(uint64_t start, uint64_t end, int bandwidth, int importArg, int importId) {
    if (m_device == nullptr) return false;
    std::lock_guard<std::mutex> lock(m_threadsMutex);
    if (m_ending != 0) return false;
    // A thread whose import is still in its last callback (the host may be starting this
    // import from there) is left to finish; one whose body has returned takes this import.
    WorkerThread* thread = nullptr;
    for (WorkerThread& t : m_threads) {
        if (!t.Running()) {
            thread = &t;
            break;
        }
    }
    if (thread == nullptr) thread = &m_threads.emplace_back(&m_device->m_life);
    m_abort = false;
    m_stop = false;
    m_bandwidth = AtLeastOne(bandwidth);
    m_importId = importId;
    m_ticket = ++m_tickets;
    m_current = thread;
    const Request request{start, end, importArg, importId};
    if (!thread->Start("NC import", [this, request, thread] { Run(request, *thread); },
                       halvex::framework::kWorkerStackSize)) {
        return false;
    }
    // Read under the lock that every Start of these threads takes: it is this import's body.
    m_currentGeneration = thread->Generation();
    return true;
}

CNCImportThread::Aim CNCImportThread::Abort() {
    m_abort = true;
    return Halt();
}

CNCImportThread::Aim CNCImportThread::Halt() {
    m_stop = true;
    std::lock_guard<std::mutex> lock(m_threadsMutex);
    if (m_current == nullptr) return {};
    m_current->RequestStop();  // ends the pacing pause at once
    return {m_ticket.load(), m_current, m_currentGeneration};
}

bool CNCImportThread::WaitFor(const Aim& aim) {
    if (aim.thread == nullptr) return true;
    // The threads live as long as this object: the pointer stays good after the lock.
    return aim.thread->JoinBody(aim.generation);
}

bool CNCImportThread::OnImportThread() {
    const WorkerThread* current = WorkerThread::Current();
    if (current == nullptr) return false;
    std::lock_guard<std::mutex> lock(m_threadsMutex);
    for (const WorkerThread& t : m_threads) {
        if (&t == current) return true;
    }
    return false;
}

void CNCImportThread::Stop() {
    std::vector<WorkerThread*> threads;
    {
        std::lock_guard<std::mutex> lock(m_threadsMutex);
        ++m_ending;
        for (WorkerThread& t : m_threads) threads.push_back(&t);
    }
    Abort();
    // On an import thread itself this only asks its own body to end.
    for (WorkerThread* t : threads) t->Stop();
    std::lock_guard<std::mutex> lock(m_threadsMutex);
    --m_ending;
}

int64_t CNCImportThread::PacingPauseMs(int64_t totalBytes, int32_t bandwidth, int64_t elapsed) {
    // total * 8 * 10,000,000 / 1024 / bandwidth == total * 78,125 / bandwidth, in 128 bits so
    // that no byte count overflows it.
    const __int128 due = static_cast<__int128>(totalBytes) * 78125 / AtLeastOne(bandwidth);
    if (due <= elapsed) return 0;
    const __int128 pause = (due - elapsed) / kUnitsPerMs;
    return pause > INT64_MAX ? INT64_MAX : static_cast<int64_t>(pause);
}

void CNCImportThread::Status(int32_t importId, int32_t status, const std::string& text) {
    const auto cb = m_device->m_importClbk.Get();
    if (cb.status != nullptr) cb.status(cb.ctxB, importId, status, text.c_str(), cb.ctxA);
}

void CNCImportThread::Run(Request request, WorkerThread& self) {
    Ending ending{kImportInternalException, "Internal Exception", AbortRule::kNone};
    try {
        ending = Import(request, self);
    } catch (...) {
    }
    Finish(request.importId, ending);
}

// The abort is read together with the running flag, under the lock AbortImport takes: an
// abort the host was told succeeded is always reported. An abort ends the driver's wait under
// a step (the export connection is closed under it), so a step that fails while the abort
// flag is set failed because of the abort: the host hears "Abort requested" alone, not the
// step's error first. An export that completed anyway still reports its end before it.
void CNCImportThread::Finish(int32_t importId, const Ending& ending) {
    bool aborted = false;
    {
        boost::lock_guard<boost::mutex> lock(m_device->m_importMutex);
        aborted = m_abort;
        m_device->m_importRunning = false;
    }
    // Nothing of this object's request is read from here on: it may be the next import's.
    try {
        if (aborted && ending.abort == AbortRule::kReplaces) {
            Status(importId, kImportAbortRequested, "Abort requested");
            return;
        }
        Status(importId, ending.status, ending.text);
        if (aborted && ending.abort == AbortRule::kFollows) Status(importId, kImportAbortRequested, "Abort requested");
    } catch (...) {
    }
}

CNCImportThread::Ending CNCImportThread::Import(Request& request, WorkerThread& self) {
    const uint64_t clock = ReadOpeningClock(self);
    const uint64_t now = m_device->m_clock->FileTimeNow();
    request.start -= kStartShift;
    if (static_cast<int64_t>(request.start) >= static_cast<int64_t>(now)) {
        return {kImportInFuture, "Request of a video in the future!", AbortRule::kNone};
    }
    // Without the device clock the range cannot be carried into it: importing the range as
    // the host clock names it would bring back another hour. A stop that cut the reads short
    // ends the import as it ends a step.
    if (clock == 0 && m_stop) return {kReadNoExport, "Import Error = 8", AbortRule::kReplaces};
    if (clock == 0) return {kImportClockUnreadable, "Device clock unreadable", AbortRule::kReplaces};
    // The device works in its own clock; the offset carries the request into it.
    const uint64_t offset = clock - now;
    return Transfer(request, request.start + offset, request.end + offset, offset, self);
}

uint64_t CNCImportThread::ReadOpeningClock(WorkerThread& self) {
    uint64_t clock = m_device->GetDeviceTime();
    for (int i = 1; clock == 0 && i < kClockReads && !m_stop; ++i) {
        if (!self.Pause(*m_device->m_clock, kClockRetryPauseMs)) break;
        clock = m_device->GetDeviceTime();
    }
    return clock;
}

CNCImportThread::Ending CNCImportThread::Transfer(const Request& request, uint64_t start, uint64_t end,
                                                  uint64_t offset, WorkerThread& self) {
    const Ending aborted{kImportAbortRequested, "Abort requested", AbortRule::kNone};
    if (m_abort) return aborted;
    const int opened =
        m_device->OpenImportStream(request.importId, 0, start, end, offset, m_bandwidth, request.importArg);
    if (opened != 1) {
        // 0 is also "finished": a failed open must not read as success.
        return {opened != 0 ? opened : kImportOpenFailed, "Import Start Error = " + std::to_string(opened),
                AbortRule::kReplaces};
    }
    Status(request.importId, kImportStarted, "Import started");

    const int64_t t0 = static_cast<int64_t>(m_device->m_clock->SteadyNow());
    int64_t total = 0;
    uint64_t heldBack = 0;
    // Frames the host did not get are named in the text of an import that ended or failed
    // (an abort is the host's own: its text stays as it is).
    auto ended = [&heldBack](Ending ending) {
        if (heldBack != 0) {
            ending.text += " (" + std::to_string(heldBack) + (heldBack == 1 ? " frame" : " frames") +
                           " without a known codec not delivered)";
        }
        return ending;
    };
    for (;;) {
        if (m_abort) return aborted;
        int bytes = 0;
        const int r =
            m_device->ReadImportStream(request.importId, 0, start, end, m_bandwidth, request.importArg, &bytes);
        if (r == kReadData || r == kReadDataMore || r == kReadHeldBack) {
            if (r == kReadHeldBack) ++heldBack;
            Pace(total, bytes, t0, self);
            continue;
        }
        if (r == kReadComplete) return ended({kImportFinished, "Import finished!", AbortRule::kFollows});
        if (r == kReadMissingEnd) {
            return ended({kImportFinishedMissingEnd, "Import finished, missing end", AbortRule::kFollows});
        }
        return ended({r, "Import Error = " + std::to_string(r), AbortRule::kReplaces});
    }
}

void CNCImportThread::Pace(int64_t& total, int bytes, int64_t t0, WorkerThread& self) {
    const int64_t elapsed = static_cast<int64_t>(m_device->m_clock->SteadyNow()) - t0;
    if (bytes > 0) total += bytes;
    const int64_t pause = PacingPauseMs(total, m_bandwidth, elapsed);
    if (pause <= 0) return;
    halvex::LogLine("Sleep = " + std::to_string(pause));
    // An abort ends the pause at once.
    if (!m_abort) self.Pause(*m_device->m_clock, static_cast<uint32_t>(pause < kMaxPauseMs ? pause : kMaxPauseMs));
}
