// The export request behind an import and the read step over the export stream.
#include <string>

#include "driver/device_clock.h"
#include "driver/device_proxy.h"
#include "driver/halvex_models.h"
#include "webservice/DeviceServiceSoapProxy.h"

int CHalvexAnalytic::OpenImportStream(int, int streamIndex, uint64_t start, uint64_t end, uint64_t offset, int,
                                      int) {
    if (streamIndex < 0 || streamIndex >= static_cast<int>(kStreamCount)) return 0;
    const unsigned idx = static_cast<unsigned>(streamIndex);

    // The export asks for the video stream only.
    ns1__RequestStream stream;
    stream.type = ns1__MediaType__video;
    ns1__ArrayOfRequestStream wanted;
    wanted.RequestStream.push_back(&stream);
    _ns1__CreateExportRequest request;
    request.exportFmt.clear();
    request.requestStreams = &wanted;
    request.startTime = static_cast<time_t>(halvex::driver::FileTimeToUnixSeconds(start));
    request.endTime = static_cast<time_t>(halvex::driver::FileTimeToUnixSeconds(end));

    {
        // The channel and encoder ids are written by Connect under this lock too.
        boost::mutex::scoped_lock lock(proxyMutex);
        if (mainProxy == nullptr) return 0;
        stream.mediaId = videoChannelId;
        stream.sourceId = videoEncoderId;
        // A recording sector, when the device names one, is the export's source; without
        // one (or when the device cannot say) the live encoder is.
        _ns1__GetChannelSectorDetails sectors;
        _ns1__GetChannelSectorDetailsResponse sectorsReply;
        sectors.id = videoChannelId;
        const halvex::driver::MarkedCall call(importCall_, ImportCallTag(), mainProxy, m_importThread.m_stop);
        if (!call) return 0;
        if (mainProxy->GetChannelSectorDetails(&sectors, &sectorsReply) == SOAP_OK &&
            sectorsReply.GetChannelSectorDetailsResult != nullptr &&
            !sectorsReply.GetChannelSectorDetailsResult->SectorDetails.empty() &&
            sectorsReply.GetChannelSectorDetailsResult->SectorDetails.front() != nullptr) {
            stream.sourceId = sectorsReply.GetChannelSectorDetailsResult->SectorDetails.front()->id;
        }
        mainProxy->destroy();
    }
    std::string path;
    {
        boost::mutex::scoped_lock lock(proxyMutex);
        // A stop during the sector request ends the opening here: no new call starts.
        const halvex::driver::MarkedCall call(importCall_, ImportCallTag(), mainProxy, m_importThread.m_stop);
        if (!call) return 0;
        _ns1__CreateExportRequestResponse reply;
        if (mainProxy->CreateExportRequest(&request, &reply) == SOAP_OK && reply.CreateExportRequestResult != nullptr) {
            path = *reply.CreateExportRequestResult;
        }
        mainProxy->destroy();
    }
    // A reply without a path gives nothing to read.
    if (path.empty()) return 0;
    // A new export: an export connection still open belongs to the last one.
    CloseStreamSocket(idx, true);
    streams[idx].exportConnected = false;
    streams[idx].exportPath = path;
    // The export's frames fall back on this clock difference while their own clock reads fail.
    streams[idx].exportClockOffset = offset;
    return 1;
}

namespace {
// A call slot's tag from an import's ticket: never the slot's "any" tag.
int TagOf(uint64_t ticket) { return static_cast<int>(ticket & 0x7fffffff); }
}  // namespace

int CHalvexAnalytic::ImportCallTag() const { return TagOf(m_importThread.m_ticket.load()); }

void CHalvexAnalytic::WakeImport(uint64_t ticket) {
    CHalvexBase::WakeImport(ticket);
    // The stopped import's web-service call under way is shut down; a call of a later import
    // (one started from the stopped import's final status) carries another tag.
    importCall_.Wake(TagOf(ticket));
}

void CHalvexAnalytic::SetToDisconnect(unsigned idx) {
    CHalvexBase::SetToDisconnect(idx);
    // Talk-back uses its stream's stop: the stream's request is set, so a turn-on that
    // starts from now on fails by itself.
    talk.EndOfStream(static_cast<int>(idx));
}

void CHalvexAnalytic::HaltImport() {
    WakeImport(HaltRunningImport());
}

bool CHalvexAnalytic::ImportStopped() const { return m_importThread.m_stop.load(); }

int CHalvexAnalytic::ReadImportStream(int, int streamIndex, uint64_t, uint64_t, int, int, int* bytes) {
    return ReadExportStep(static_cast<unsigned>(streamIndex), bytes);
}
