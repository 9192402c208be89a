// The test host's live mode: connects one device's streams, counts what arrives
// per stream and writes the first stream's video to a file.
#pragma once

#include "tools/testhost/plugin_host.h"

namespace testhost {

// Runs `live` with the arguments after it; returns the process exit code.
int RunLive(int argc, char** argv);

}  // namespace testhost
