// The plug-in's threads as a whole, for the end of the library: how many threads run
// plug-in code, the handles of threads that ended their own device, and the devices that
// are still alive. When the library is unloaded or the process ends, EndPluginThreads asks
// every thread of every device to stop, lets no new one start, and waits (bounded) until
// no thread runs plug-in code any more, before the library's statics and the TLS library
// go away.
#pragma once

#include <boost/thread/thread.hpp>

namespace halvex::framework {

class DeviceLifetime;
class WorkerThread;

// A thread is about to start (WorkerThread::Start): counted until ThreadEnded. False (and
// not counted) once EndPluginThreads has begun: no thread starts then.
bool ThreadStarting();
// The thread's very last step in plug-in code that touches an object (after its device
// may have been destroyed on it), or a thread that did not start after all.
void ThreadEnded();
// EndPluginThreads has begun: a body that would go on after a stop ends instead.
bool PluginThreadsEnding();

// The handle of a thread whose device is destroyed on the thread itself: it returns soon
// and is joined by the next thread that leaves its handle here, or by EndPluginThreads.
void AdoptEndingThread(boost::thread&& handle);

// The devices alive (from their construction to the start of their destruction), each
// with the function that asks all its threads to stop.
void RegisterDevice(DeviceLifetime* device);
void UnregisterDevice(DeviceLifetime* device);

// The worker objects alive (from construction to destruction): the end joins the threads
// whose bodies have returned, also of devices the host never quit.
void RegisterWorker(WorkerThread* worker);
void UnregisterWorker(WorkerThread* worker);

// Asks every thread of every device alive to stop, and waits up to kEndWaitMs until no
// thread but the calling one runs plug-in code; then joins the adopted handles and every
// worker's ended thread. Once only; later calls return at once.
constexpr int kEndWaitMs = 2000;
void EndPluginThreads();

// Threads counted now (tests).
int PluginThreadsRunning();

}  // namespace halvex::framework
