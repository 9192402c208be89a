// The test host's talk mode: connects a device's first stream, turns talk-back on,
// sends G.711 µ-law audio (a file, or a generated tone) at real-time pace in 20 ms
// packets, turns it off and prints the packets and bytes sent.
#pragma once

namespace testhost {

// Runs `talk` with the arguments after it; returns the process exit code.
int RunTalk(int argc, char** argv);

}  // namespace testhost
