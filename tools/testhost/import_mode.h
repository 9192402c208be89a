// The test host's import mode: imports a time range of recorded video from one
// device, shows its progress and status texts as they arrive and writes the
// imported video to a file.
#pragma once

namespace testhost {

// Runs `import` with the arguments after it; returns the process exit code.
int RunImport(int argc, char** argv);

}  // namespace testhost
