/*
 * Plays a fixed list of pan, tilt, zoom, iris, focus and preset calls on one device and compares
 * each result with an expected code. RunPtz parses the options, opens a DeviceSession, connects
 * its first stream and builds a vector of Step, whose lambdas run in list order. That order
 * matters, because the second Move completes the pair the first one opens. The exit code is 2 for
 * bad arguments, 1 for a failed connection, an exception or an unexpected result, and 0 otherwise.
 */
#include "tools/testhost/ptz_mode.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "tools/testhost/device_session.h"
#include "tools/testhost/result_texts.h"

namespace testhost {
namespace {

struct Options {
    DeviceOptions device;
    int speed = 50;
    int preset = 3;
};

// Reads name/value pairs, offering each to ParseDeviceOption first. With an odd count the loop
// leaves the last word unread, and the parity test at the end turns that into a usage error.
bool Parse(int argc, char** argv, Options* o) {
    for (int i = 0; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (ParseDeviceOption(k, v, &o->device)) continue;
        if (k == "--speed") o->speed = std::atoi(v.c_str());
        else if (k == "--preset") o->preset = std::atoi(v.c_str());
        else return false;
    }
    return argc % 2 == 0;
}

// One call of the sequence: what it asks for, the call, the result it should give.
struct Step {
    std::string call;
    std::string sends;
    std::function<int()> run;
    int expected;
};

}  // namespace

int RunPtz(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: halvex_testhost ptz %s [--speed 1-100] [--preset N]\n", kDeviceOptionsUsage);
        return 2;
    }
    try {
        DeviceSession session(o.device);
        const PluginApi& api = session.api();
        const HalvexDevice dev = session.device();
        std::printf("device %s at %s (model %s)\n", o.device.user.c_str(), o.device.address.c_str(),
                    ModelName(api, o.device.model).c_str());
        const int connected = session.ConnectFirstStream();
        std::printf("  Connect(stream 0) = %d %s\n", connected, ResultText(connected));
        if (connected != 0) return 1;

        const int s = o.speed;
        const std::string sp = std::to_string(s), half = std::to_string(s / 2);
        char pan[32], tilt[32];
        // The texts show speed as a fraction: 50 prints pan 0.50 and tilt 0.25, and 75 halves to
        // 37 by integer division, giving tilt 0.37. The cap at 100 affects these texts alone.
        std::snprintf(pan, sizeof pan, "%.2f", (s > 100 ? 100 : s) / 100.0);
        std::snprintf(tilt, sizeof tilt, "%.2f", ((s / 2) > 100 ? 100 : s / 2) / 100.0);
        // The lambdas capture by reference, so the list must run while s, o, api and dev are in
        // scope. Result 15 from the first Move is a pass, the code for waiting on a second move;
        // SavePreset likewise passes when it returns 7.
        const std::vector<Step> steps = {
            {"Move(right, " + sp + ")", "nothing yet: the first of a pair", [&] { return api.Move(3, s, dev); }, 15},
            {"Move(up, " + half + ")", std::string("one move: pan ") + pan + ", tilt " + tilt,
             [&] { return api.Move(4, s / 2, dev); }, 0},
            {"Zoom(in, 40)", "one move: zoom 0.40 with the same pan and tilt", [&] { return api.Zoom(6, 40, dev); },
             0},
            {"IncIris(open, 5)", "auto iris off; one move: iris 0.05", [&] { return api.IncIris(10, 5, dev); }, 0},
            {"IncFocus(far, 3)", "auto focus off; one move: focus 0.03", [&] { return api.IncFocus(13, 3, dev); }, 0},
            {"GoToPreset(" + std::to_string(o.preset) + ")", "a preset recall", [&] { return api.GoToPreset(o.preset, dev); },
             0},
            {"SavePreset(" + std::to_string(o.preset) + ")", "nothing: the device stores no presets",
             [&] { return api.SavePreset(o.preset, dev); }, 7},
            {"StopPanTilt()", "one move: pan 0, tilt 0", [&] { return api.StopPanTilt(dev); }, 0},
            {"Stop()", "one move: everything 0", [&] { return api.Stop(dev); }, 0},
        };
        int unexpected = 0;
        for (const Step& step : steps) {
            const int r = step.run();
            const bool ok = r == step.expected;
            unexpected += ok ? 0 : 1;
            std::printf("  %-18s = %2d %-32s (%s)%s\n", step.call.c_str(), r, ResultText(r), step.sends.c_str(),
                        ok ? "" : "  <- unexpected");
        }
        return unexpected == 0 ? 0 : 1;  // the session disconnects and quits the device
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ptz: %s\n", e.what());
        return 1;
    }
}

}  // namespace testhost
