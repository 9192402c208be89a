#include "framework/metadata_writer.h"

#include <sstream>

#include "framework/string_time_helpers.h"

namespace orvane_mtd {

namespace {

uint32_t U32(int32_t v) { return static_cast<uint32_t>(v); }

// Names reach the document escaped, so a name can never break its markup.
std::string Text(const std::string& s) { return XmlEscape(s.c_str()); }

class Lines {
public:
    explicit Lines(std::ostringstream& out) : out_(out) {}
    void Open(int tabs, const std::string& tag) { Indent(tabs) << '<' << tag << ">\n"; }
    void OpenNamed(int tabs, const std::string& tag, const std::string& name) {
        Indent(tabs) << '<' << tag << " name=\"" << Text(name) << "\">\n";
    }
    void Close(int tabs, const std::string& tag) { Indent(tabs) << "</" << tag << ">\n"; }
    template <typename T>
    void Leaf(int tabs, const std::string& tag, const T& value) {
        Indent(tabs) << '<' << tag << '>' << value << "</" << tag << ">\n";
    }

private:
    std::ostringstream& Indent(int tabs) {
        for (int i = 0; i < tabs; ++i) out_ << '\t';
        return out_;
    }
    std::ostringstream& out_;
};

}  // namespace

MetadataWriter::MetadataWriter(int32_t gridWidth, int32_t gridHeight, int32_t, int32_t, int32_t)
    : m_gridWidth(gridWidth), m_gridHeight(gridHeight) {}

void MetadataWriter::AddStatistic(const char* name, size_t owner) {
    ++m_statisticCounter;
    m_statistics.push_back(MetadataStatistic{m_statisticCounter + 1000, name, owner});
}

int32_t MetadataWriter::AddEvent(int32_t& counter, const char* namePrefix, const char* type, int32_t idBase,
                                 const char* stat1, const char* stat2) {
    const int32_t n = ++counter;
    MetadataEvent event;
    event.name = std::string(namePrefix) + std::to_string(U32(n));
    event.type = type;
    event.eventNumber = n;
    event.id = n + idBase;
    event.lumivexEventId = 1;
    m_events.push_back(std::move(event));
    const size_t owner = m_events.size() - 1;
    AddStatistic(stat1, owner);
    AddStatistic(stat2, owner);
    return n;
}

int32_t MetadataWriter::AddPeopleCountingEvent() {
    return AddEvent(m_peopleCountingCounter, "People Counting Event #", "People Counting Event", 31100, "Entries",
                    "Exits");
}

int32_t MetadataWriter::AddQueueEvent() {
    return AddEvent(m_queueCounter, "Queue Event #", "Queue Event", 31000, "Queue Length", "Wait Time");
}

int32_t MetadataWriter::AddDwellTimeEvent() {
    return AddEvent(m_dwellTimeCounter, "Dwell Time Event #", "Dwell Time Event", 30900, "Visitors",
                    "Dwelling Time");
}

bool MetadataWriter::RenameEvent(int32_t id, const std::string& name) {
    MetadataEvent* target = nullptr;
    for (MetadataEvent& event : m_events) {
        if (event.id != id && event.name == name) return false;
        if (event.id == id && target == nullptr) target = &event;
    }
    if (target == nullptr) return false;
    target->name = name;
    return true;
}

bool MetadataWriter::SetLumivexEventId(int32_t id, int32_t lumivexEventId) {
    for (MetadataEvent& event : m_events) {
        if (event.id == id) {
            event.lumivexEventId = lumivexEventId;
            return true;
        }
    }
    return false;
}

void MetadataWriter::WriteXml(std::string& text, uint64_t fileTime) const {
    std::ostringstream out;
    Lines l(out);
    const bool motion = m_motionLevel || m_motionBoxes;

    out << "<metadata type=\"c\" time=\"" << fileTime << "\" system_time=\"" << fileTime << "\">\n";
    l.Leaf(1, "size", std::to_string(U32(m_gridWidth)) + "," + std::to_string(U32(m_gridHeight)));
    l.Leaf(1, "system_time_unit", U32(m_timeUnit));
    l.Leaf(1, "system_time_epoch", m_epoch);

    if (motion || !m_events.empty()) {
        l.Open(1, "events");
        if (motion) {
            l.OpenNamed(2, "event", "Motion Event 1");
            l.Leaf(3, "type", "Motion Event");
            l.Leaf(3, "id", "30001");
            l.Leaf(3, "zone", "0");
            l.Close(2, "event");
        }
        for (const MetadataEvent& event : m_events) {
            l.OpenNamed(2, "event", event.name);
            l.Leaf(3, "type", Text(event.type));
            l.Leaf(3, "id", U32(event.id));
            l.Leaf(3, "zone", "0");
            l.Open(3, "attributes");
            l.Open(4, "att");
            l.Leaf(5, "name", "Lumivex Event Id");
            l.Leaf(5, "value", U32(event.lumivexEventId));
            l.Close(4, "att");
            l.Close(3, "attributes");
            l.Close(2, "event");
        }
        l.Close(1, "events");
    }

    if (motion) {
        l.Open(1, "engines");
        l.OpenNamed(2, "engine", "Motion Engine");
        l.Leaf(3, "id", "20008");
        l.Close(2, "engine");
        l.Close(1, "engines");
    }

    l.Open(1, "resources");
    if (m_motionLevel) {
        l.OpenNamed(2, "resource", "MotionLevel");
        l.Leaf(3, "id", "20008038");
        l.Leaf(3, "owner", "20008");
        l.Leaf(3, "mod", "replace");
        l.Close(2, "resource");
    }
    if (m_motionBoxes) {
        l.OpenNamed(2, "resource", "MotionBoxes");
        l.Leaf(3, "id", "20008039");
        l.Leaf(3, "owner", "20008");
        l.Leaf(3, "mod", "replace");
        l.Close(2, "resource");
    }
    l.Close(1, "resources");

    if (!m_statistics.empty()) {
        l.Open(1, "statistics");
        for (const MetadataStatistic& stat : m_statistics) {
            l.OpenNamed(2, "stat", stat.name);
            l.Leaf(3, "type", "sample");
            l.Leaf(3, "id", U32(stat.id));
            l.Leaf(3, "owner", U32(m_events[stat.owner].id));
            l.Close(2, "stat");
        }
        l.Close(1, "statistics");
    }
    out << "</metadata>\n";
    text = out.str();
}

}  // namespace orvane_mtd
