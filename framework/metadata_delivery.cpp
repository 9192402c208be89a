// The analytics description the framework's Connect hands to the host.
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "framework/metadata_writer.h"
#include "framework/network_camera.h"

namespace {

constexpr int kMotionLevelBit = 0x1;
constexpr int kMotionBoxesBit = 0x2;
constexpr int kPeopleCountingBit = 0x10000;
constexpr int kQueueBit = 0x20000;
constexpr int kDwellTimeBit = 0x40000;

using Definitions = std::map<std::string, MetadataEventDefinition>;

template <typename AddFn>
void DescribeEvents(orvane_mtd::MetadataWriter& writer, Definitions& definitions, AddFn add, int32_t idBase) {
    for (auto& [name, definition] : definitions) {
        const int32_t n = add(writer);
        const int32_t id = n + idBase;
        writer.RenameEvent(id, name);
        writer.SetLumivexEventId(id, definition.lumivexEventId);
        definition.eventNumber = n;
    }
}

}  // namespace

void CNetworkCamera::DeliverMetadata(int gridWidth, int gridHeight) {
    m_metadataGridWidth = gridWidth;
    m_metadataGridHeight = gridHeight;
    std::shared_ptr<orvane_mtd::MetadataWriter> writer;
    {
        boost::lock_guard<boost::mutex> lock(m_metadataMutex);
        writer = std::make_shared<orvane_mtd::MetadataWriter>(gridWidth, gridHeight, 0, 0, 0);
        m_metadataWriter = writer;
        if (m_capabilityFlags & kMotionLevelBit) writer->SetMotionLevel(true);
        if ((m_capabilityFlags & kMotionBoxesBit) && m_motionBoxesEnabled) writer->SetMotionBoxes(true);
        if (m_capabilityFlags & kPeopleCountingBit) {
            DescribeEvents(*writer, m_peopleCountingEvents,
                           [](orvane_mtd::MetadataWriter& w) { return w.AddPeopleCountingEvent(); }, 31100);
        }
        if (m_capabilityFlags & kQueueBit) {
            DescribeEvents(*writer, m_queueEvents, [](orvane_mtd::MetadataWriter& w) { return w.AddQueueEvent(); },
                           31000);
        }
        if (m_capabilityFlags & kDwellTimeBit) {
            DescribeEvents(*writer, m_dwellTimeEvents,
                           [](orvane_mtd::MetadataWriter& w) { return w.AddDwellTimeEvent(); }, 30900);
        }
    }
    if (m_metaDataClbk.Get().fn == nullptr) return;

    const uint64_t now = m_clock->FileTimeNow();
    std::string text;
    {
        boost::lock_guard<boost::mutex> lock(m_metadataMutex);
        writer->WriteXml(text, now);
        // Under the device mutex (a Connect through the exports) the host hears of it once
        // that mutex is released: a callback may stop another device whose callback waits
        // for this device's mutex.
        if (m_mutexOwner.load() == std::this_thread::get_id()) {
            m_pendingDescriptions.emplace_back(std::move(text), now);
            return;
        }
    }
    SendDescription(text, now);
}

void CNetworkCamera::DeliverPendingMetadata() {
    std::vector<std::pair<std::string, uint64_t>> pending;
    {
        boost::lock_guard<boost::mutex> lock(m_metadataMutex);
        pending.swap(m_pendingDescriptions);
    }
    for (const auto& [text, time] : pending) SendDescription(text, time);
}

void CNetworkCamera::SendDescription(const std::string& text, uint64_t time) {
    // Read at the call: the host may have unregistered (or quit) meanwhile. The host gets the
    // document without its final line feed.
    const auto cb = m_metaDataClbk.Get();
    if (cb.fn == nullptr) return;
    cb.fn(cb.ctxB, text.c_str(), static_cast<int32_t>(text.size()) - 1, static_cast<uint32_t>(time),
          static_cast<uint32_t>(time >> 32), 0, 0, cb.ctxA);
}
