// Destruction of the device object (after the driver's own destructors).
#include <boost/thread/lock_guard.hpp>

#include "framework/import_thread.h"
#include "framework/metadata_writer.h"
#include "framework/motion_thread.h"
#include "framework/network_camera.h"

CNetworkCamera::~CNetworkCamera() {
    // Quit has ended the tick thread and any import already; a device destroyed another
    // way must not leave a thread running on freed memory.
    StopMotionThread();
    EndRunningImport();
    {
        boost::lock_guard<boost::mutex> lock(m_alarmMutex);
        m_alarms.clear();
    }
    {
        boost::lock_guard<boost::mutex> lock(m_auxMutex);
        m_auxEntries.clear();
    }
    for (auto& stream : m_streams) stream.reset();
    {
        boost::lock_guard<boost::mutex> lock(m_metadataMutex);
        m_metadataWriter.reset();
    }
}
