// The test host's config mode (export to a file with its hash, compare with an expected
// hash, upload a file) and firmware mode (upgrade from an image file in pieces, with a
// progress bar and the final status).
#pragma once

#include "tools/testhost/plugin_host.h"

namespace testhost {

// Run with the arguments after the mode's name; return the process exit code.
int RunConfig(int argc, char** argv);
int RunFirmware(int argc, char** argv);

}  // namespace testhost
