// The test host's events mode: connects a device with motion detection and
// input/output enabled, prints every alarm, auxiliary and configuration-changed
// callback with its time as it arrives, and sets switches when asked to.
#pragma once

namespace testhost {

// Runs `events` with the arguments after it; returns the process exit code.
int RunEvents(int argc, char** argv);

}  // namespace testhost
