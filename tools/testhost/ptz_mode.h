// The test host's ptz mode: moves, zooms, steps iris and focus and recalls a
// preset on one device, printing each call and its result.
#pragma once

namespace testhost {

// Runs `ptz` with the arguments after it; returns the process exit code.
int RunPtz(int argc, char** argv);

}  // namespace testhost
