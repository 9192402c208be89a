// The analytics metadata description: the motion event, engine and resources and
// the people-counting, queue and dwell-time events with their statistics, as the
// XML document the host reads from the metadata callback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane_mtd {

struct MetadataEvent {
    std::string name;
    std::string type;
    int32_t eventNumber = 0;
    int32_t id = 0;
    int32_t lumivexEventId = 1;
};

struct MetadataStatistic {
    int32_t id = 0;
    std::string name;
    size_t owner = 0;  // index of the owning event in the event list
};

class MetadataWriter {
public:
    // The three trailing values are not used; callers pass 0.
    MetadataWriter(int32_t gridWidth, int32_t gridHeight, int32_t unused1 = 0, int32_t unused2 = 0,
                   int32_t unused3 = 0);

    void SetMotionLevel(bool on) { m_motionLevel = on; }
    void SetMotionBoxes(bool on) { m_motionBoxes = on; }

    // Each appends one event of its kind with its two statistics and returns its number.
    int32_t AddPeopleCountingEvent();
    int32_t AddQueueEvent();
    int32_t AddDwellTimeEvent();

    // Gives the event with this id the name, unless another event already has that name.
    bool RenameEvent(int32_t id, const std::string& name);
    // Sets the Lumivex event id of the event with this id; false when there is none.
    bool SetLumivexEventId(int32_t id, int32_t lumivexEventId);

    // Replaces text with the document, stamped with the file time.
    void WriteXml(std::string& text, uint64_t fileTime) const;

    const std::vector<MetadataEvent>& Events() const { return m_events; }
    const std::vector<MetadataStatistic>& Statistics() const { return m_statistics; }

private:
    int32_t AddEvent(int32_t& counter, const char* namePrefix, const char* type, int32_t idBase,
                     const char* stat1, const char* stat2);
    void AddStatistic(const char* name, size_t owner);

    int32_t m_timeUnit = 10000;
    int64_t m_epoch = 116444736000000000LL;  // 1970-01-01 as a file time
    int32_t m_gridWidth;
    int32_t m_gridHeight;
    bool m_motionLevel = false;
    bool m_motionBoxes = false;
    std::vector<MetadataEvent> m_events;
    std::vector<MetadataStatistic> m_statistics;
    int32_t m_statisticCounter = 0;
    int32_t m_peopleCountingCounter = 0;
    int32_t m_queueCounter = 0;
    int32_t m_dwellTimeCounter = 0;
};

}  // namespace orvane_mtd
