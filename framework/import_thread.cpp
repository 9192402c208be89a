#include "framework/import_thread.h"


#include "common/log.h"
#include "framework/network_camera.h"
#include "framework/thread_stacks.h"

namespace {

constexpr uint64_t kStartShift = 30000000;  // 3 s in 100-ns units
constexpr int64_t kUnitsPerMs = 10000;
constexpr int64_t kMaxPauseMs = 1000;

int32_t AtLeastOne(int32_t bandwidth) { return bandwidth < 1 ? 1 : bandwidth; }

}  // namespace

CNCImportThread::CNCImportThread(CNetworkCamera* device)
    : m_thread(device != nullptr ? &device->m_life : nullptr), m_device(device) {}

CNCImportThread::~CNCImportThread() { Stop(); }

bool CNCImportThread::Start(uint64_t start, uint64_t end, int bandwidth, int importArg, int importId) {
    if (m_device == nullptr) return false;
    m_thread.Join();  // the previous import's body has cleared the running flag; let it return
    m_abort = false;
    m_bandwidth = AtLeastOne(bandwidth);
    m_importArg = importArg;
    m_importId = importId;
    m_start = start;
    m_end = end;
    return m_thread.Start("NC import", [this] { Run(); }, halvex::framework::kWorkerStackSize);
}

void CNCImportThread::Abort() {
    m_abort = true;
    m_thread.RequestStop();
}

void CNCImportThread::Stop() {
    Abort();
    m_thread.Join();
}

int64_t CNCImportThread::PacingPauseMs(int64_t totalBytes, int32_t bandwidth, int64_t elapsed) {
    // total * 8 * 10,000,000 / 1024 / bandwidth == total * 78,125 / bandwidth, in 128 bits so
    // that no byte count overflows it.
    const __int128 due = static_cast<__int128>(totalBytes) * 78125 / AtLeastOne(bandwidth);
    if (due <= elapsed) return 0;
    const __int128 pause = (due - elapsed) / kUnitsPerMs;
    return pause > INT64_MAX ? INT64_MAX : static_cast<int64_t>(pause);
}

void CNCImportThread::Status(int32_t status, const std::string& text) {
    const ImportCallbacks cb = m_device->m_importClbk.Get();
    if (cb.status != nullptr) cb.status(cb.ctxB, m_importId, status, text.c_str(), cb.ctxA);
}

void CNCImportThread::Run() {
    try {
        const uint64_t clock = m_device->GetDeviceTime();
        const uint64_t now = m_device->m_clock->FileTimeNow();
        m_start -= kStartShift;
        if (static_cast<int64_t>(m_start) >= static_cast<int64_t>(now)) {
            Status(kImportInFuture, "Request of a video in the future!");
        } else {
            // The device works in its own clock; the offset carries the request into it.
            const uint64_t offset = clock != 0 ? clock - now : 0;
            Transfer(m_start + offset, m_end + offset, offset);
        }
    } catch (...) {
        try {
            Status(kImportInternalException, "Internal Exception");
        } catch (...) {
        }
    }
    m_device->m_importRunning = false;
}

// Every status of an open import is decided here. An abort ends the driver's wait under
// a step (the export connection is closed under it), so a step that fails while the abort
// flag is set failed because of the abort: the host hears "Abort requested" alone, not the
// step's error first. An export that completed anyway still reports its end before it.
void CNCImportThread::Transfer(uint64_t start, uint64_t end, uint64_t offset) {
    if (m_abort) {
        Status(kImportAbortRequested, "Abort requested");
        return;
    }
    const int opened = m_device->OpenImportStream(m_importId, 0, start, end, offset, m_bandwidth, m_importArg);
    if (opened != 1) {
        if (m_abort) {
            Status(kImportAbortRequested, "Abort requested");
        } else {
            // 0 is also "finished": a failed open must not read as success.
            Status(opened != 0 ? opened : kImportOpenFailed, "Import Start Error = " + std::to_string(opened));
        }
        return;
    }
    Status(kImportStarted, "Import started");

    const int64_t t0 = static_cast<int64_t>(m_device->m_clock->SteadyNow());
    int64_t total = 0;
    for (;;) {
        if (m_abort) {
            Status(kImportAbortRequested, "Abort requested");
            return;
        }
        int bytes = 0;
        const int r = m_device->ReadImportStream(m_importId, 0, start, end, m_bandwidth, m_importArg, &bytes);
        if (r == kReadData || r == kReadDataMore) {
            Pace(total, bytes, t0);
            continue;
        }
        if (r == kReadComplete) {
            Status(kImportFinished, "Import finished!");
        } else if (r == kReadMissingEnd) {
            Status(kImportFinishedMissingEnd, "Import finished, missing end");
        } else if (!m_abort) {
            Status(r, "Import Error = " + std::to_string(r));
        }
        if (m_abort) Status(kImportAbortRequested, "Abort requested");
        return;
    }
}

void CNCImportThread::Pace(int64_t& total, int bytes, int64_t t0) {
    const int64_t elapsed = static_cast<int64_t>(m_device->m_clock->SteadyNow()) - t0;
    if (bytes > 0) total += bytes;
    const int64_t pause = PacingPauseMs(total, m_bandwidth, elapsed);
    if (pause <= 0) return;
    halvex::LogLine("Sleep = " + std::to_string(pause));
    // An abort ends the pause at once.
    if (!m_abort) m_thread.Pause(*m_device->m_clock, static_cast<uint32_t>(pause < kMaxPauseMs ? pause : kMaxPauseMs));
}
