/*
 * Drives two kinds of transfer through the plug-in: a configuration exported or uploaded in single
 * calls, and a firmware image handed over piece by piece. RunConfig and RunFirmware share one
 * option parser and WithDevice, which holds the library and device around the mode's body. In
 * firmware mode the plug-in's callback just records a request or the final report in Upgrade and
 * wakes the main thread, which makes the next FirmwareUpgrade call itself. Upgrade's mutex guards
 * that exchange. Exit codes are 2 for bad arguments, 1 for a failure and 0 for success.
 */
#include "tools/testhost/transfer_modes.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "tools/testhost/config_export_result.h"
#include "tools/testhost/result_texts.h"

namespace testhost {
namespace {

struct Options {
    std::string lib;
    int model = 3;
    std::string address = "127.0.0.10";
    int port = 0;
    std::string user = "admin";
    std::string password;
    // config
    std::string exportFile;
    std::string expectHash;
    // Kept apart from expectHash so that an empty hash given on the command line still asks for a
    // comparison.
    bool expect = false;
    std::string uploadFile;
    long capacity = 4 << 20;
    // firmware
    std::string image;
    long piece = 256 * 1024;
    double timeout = 300;
};

bool Parse(int argc, char** argv, Options* o) {
    for (int i = 0; i < argc; ++i) {
        const std::string k = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (k == "--lib") o->lib = v;
        else if (k == "--model") o->model = std::atoi(v.c_str());
        else if (k == "--address") o->address = v;
        else if (k == "--port") o->port = std::atoi(v.c_str());
        else if (k == "--user") o->user = v;
        else if (k == "--password") o->password = v;
        else if (k == "--export") o->exportFile = v;
        else if (k == "--expect") o->expectHash = v, o->expect = true;
        else if (k == "--upload") o->uploadFile = v;
        else if (k == "--capacity") o->capacity = std::atol(v.c_str());
        else if (k == "--image") o->image = v;
        else if (k == "--piece") o->piece = std::atol(v.c_str());
        else if (k == "--timeout") o->timeout = std::atof(v.c_str());
        else return false;
    }
    // Later code relies on these limits: model indexes the factory table, capacity sizes the
    // export buffer, and a piece of 0 bytes would never move the upload forward.
    return o->model >= 0 && o->model <= 5 && o->capacity > 0 && o->piece > 0;
}

// Returns false only when the file can't be opened; an empty file succeeds with an empty string.
bool ReadFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Loads the plug-in, registers it and creates the device; runs `body` and quits the device.
template <typename Body>
int WithDevice(const Options& o, const char* mode, Body body) {
    try {
        // Declared ahead of the device so that the library stays loaded until Quit has returned. A
        // failed load throws and ends in the catch below as exit code 1.
        PluginLibrary plugin(PluginPath(o.lib.empty() ? "libhalvex_plugin.so" : o.lib));
        const PluginApi& api = plugin.api();
        unsigned char first = 0, models = 0;
        api.registerPlugin(&first, &models);
        using Factory = HalvexDevice (*)(int32_t, const char*, const char*, unsigned short, const char*);
        const Factory factories[] = {api.createDevice_0, api.createDevice_1, api.createDevice_2,
                                     api.createDevice_3, api.createDevice_4, api.createDevice_5};
        HalvexDevice dev = factories[o.model](1, o.user.c_str(), o.password.c_str(),
                                              static_cast<unsigned short>(o.port), o.address.c_str());
        if (dev == nullptr) {
            std::fprintf(stderr, "%s: the factory returned no device\n", mode);
            return 1;
        }
        // The exit code is held until Quit has run, so a body that returns a failure still has its
        // device shut down.
        const int code = body(api, dev);
        api.Quit(dev);
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", mode, e.what());
        return 1;
    }
}

// Runs the export before the upload when both are asked for. A failed export is counted but
// doesn't stop the upload, and one failure of either makes the exit code 1.
int RunConfigOn(const Options& o, const PluginApi& api, HalvexDevice dev) {
    int failures = 0;
    if (!o.exportFile.empty()) {
        std::vector<char> buffer(static_cast<size_t>(o.capacity));
        char hash[256] = {};
        int32_t size = -1;  // set by the call only when it copied the configuration
        const int32_t result =
            api.GetConfiguration(buffer.data(), static_cast<uint32_t>(buffer.size()), &size,
                                 o.expect ? o.expectHash.c_str() : nullptr, hash, sizeof hash, dev);
        // A size still at -1 means nothing was copied, while 0 counts as an empty configuration
        // that was. The outcome decides whether the file is written and, with --expect, whether
        // the hash passed.
        const ConfigExportOutcome outcome = InterpretConfigExport(result, o.expect, size >= 0, hash[0] != '\0');
        std::printf("  export: result %d (%s)\n", result, outcome.text);
        if (outcome.exported) {
            std::ofstream(o.exportFile, std::ios::binary).write(buffer.data(), size);
            std::printf("  configuration: %d bytes written to %s, hash \"%s\"\n", size, o.exportFile.c_str(), hash);
        } else {
            ++failures;
        }
        if (o.expect && !outcome.hashMatches) ++failures;
    }
    if (!o.uploadFile.empty()) {
        std::string data;
        if (!ReadFile(o.uploadFile, &data)) {
            std::fprintf(stderr, "config: cannot read %s\n", o.uploadFile.c_str());
            return 1;
        }
        const int32_t result = api.SendConfiguration(data.data(), static_cast<int32_t>(data.size()), dev);
        std::printf("  upload of %s (%zu bytes): result %d (%s)\n", o.uploadFile.c_str(), data.size(), result,
                    result == 0 ? "accepted" : result == 11 ? "wrong user name or password" : "refused or failed");
        if (result != 0) ++failures;
    }
    return failures == 0 ? 0 : 1;
}

// ---- firmware

struct Upgrade {
    // Guards the counters and flags below, which the callback and the main thread share. imageSize
    // is set before the callback is registered and doesn't change afterwards.
    std::mutex mutex;
    std::condition_variable wake;
    // A count rather than a flag, so two requests that arrive before the main thread wakes aren't
    // merged into one.
    int requests = 0;   // asks for a further piece not yet answered
    bool done = false;  // the final report arrived
    int status = -1;
    size_t handed = 0;
    size_t imageSize = 0;
};

// The pointer registered first comes back as the last argument, hence the cast of a. Status 0 has
// two meanings, told apart by the bytes handed over: with a 600000-byte image in 262144-byte
// pieces, it is a request at 262144 and 524288 and the final success at 600000. Any other status
// is final at once.
void HALVEX_STDCALL OnFirmware(void*, int32_t status, void* a) {
    auto* u = static_cast<Upgrade*>(a);
    {
        std::lock_guard<std::mutex> lock(u->mutex);
        if (status == 0 && u->handed < u->imageSize) {
            ++u->requests;
        } else {
            u->done = true;
            u->status = status;
        }
    }
    u->wake.notify_all();
}

const char* FirmwareStatusText(int status) {
    switch (status) {
        case 0: return "accepted by the device";
        case 1: return "the upload could not be set up";
        case 200: return "refused by the device";
        case 201: return "not authorised";
        case 202: return "image refused as invalid or too large";
        case 7: return "transfer failed: could not connect (libcurl 7)";
        case 28: return "transfer failed: time-out (libcurl 28)";
        case 42: return "transfer aborted (libcurl 42)";
        case 55: return "the image did not reach the device whole: sending failed or the device stopped reading "
                        "early (libcurl 55)";
        default: return "transfer failed (a libcurl error code)";
    }
}

// One progress line: a bar of bytes handed over against the image size.
void Progress(size_t handed, size_t total, bool final) {
    // Lives across calls, so that output to a pipe or file can skip pieces that stay within the
    // same eighth.
    static int lastStep = -1;
    const int width = 40;
    // A total of zero shows a full bar, which avoids dividing by zero. 262144 of 600000 bytes
    // fills 17 of 40 cells, and 17 / 5 puts it in step 3 of the eighths used off a terminal.
    const int filled = total == 0 ? width : static_cast<int>(static_cast<double>(handed) / total * width);
    const bool tty = isatty(STDOUT_FILENO) != 0;
    // Not on a terminal: a line per eighth, and the final line only when it adds one.
    if (!tty && filled / 5 == lastStep && (!final || handed == total)) return;
    lastStep = filled / 5;
    std::printf("%s  [%s%s] %6.2f / %.2f MB", tty ? "\r" : "", std::string(static_cast<size_t>(filled), '#').c_str(),
                std::string(static_cast<size_t>(width - filled), '.').c_str(), handed / 1048576.0, total / 1048576.0);
    if (!tty || final) std::printf("\n");
    std::fflush(stdout);
}

int RunFirmwareOn(const Options& o, const PluginApi& api, HalvexDevice dev) {
    std::string image;
    if (!ReadFile(o.image, &image)) {
        std::fprintf(stderr, "firmware: cannot read %s\n", o.image.c_str());
        return 1;
    }
    Upgrade u;
    u.imageSize = image.size();
    // Registered before the first piece goes out, so that an early report isn't missed.
    api.SetFwUploadClbk(&OnFirmware, &u, nullptr, dev);
    const size_t piece = static_cast<size_t>(o.piece);
    const auto t0 = std::chrono::steady_clock::now();
    // Hands over the next piece from this thread (the plug-in's thread only asks); false
    // when the plug-in refuses it.
    const auto handOver = [&](int continuation) {
        // The range is claimed before the call because OnFirmware compares handed with imageSize;
        // a report for the last piece arriving during the call would otherwise look like a
        // request. The lock is dropped for the call itself, since the callback takes the same
        // mutex.
        size_t at, n;
        {
            std::lock_guard<std::mutex> lock(u.mutex);
            at = u.handed;
            n = std::min(piece, image.size() - at);
            u.handed += n;
        }
        const bool last = at + n >= image.size();
        const int32_t result = api.FirmwareUpgrade(image.data() + at, static_cast<int32_t>(n),
                                                   static_cast<int32_t>(image.size()), last ? 1 : 0, continuation, dev);
        if (result != 0) {
            std::printf("\n  the piece at byte %zu was refused: result %d (%s)\n", at, result, ResultText(result));
            return false;
        }
        Progress(at + n, image.size(), false);
        return true;
    };
    std::printf("  image %s: %zu bytes in pieces of %zu bytes\n", o.image.c_str(), image.size(), piece);
    // A refused first piece starts nothing: no final report follows.
    if (!handOver(0)) return 1;
    // One limit for the whole upgrade, counted from before the first piece; progress doesn't
    // extend it.
    const auto deadline = t0 + std::chrono::duration<double>(o.timeout);
    std::unique_lock<std::mutex> lock(u.mutex);
    while (!u.done) {
        // The wait gives false only when the deadline passes with neither a request nor a report
        // waiting.
        if (!u.wake.wait_until(lock, deadline, [&] { return u.done || u.requests > 0; })) break;
        if (u.done) break;
        --u.requests;
        // handOver locks this same non-recursive mutex, so holding it here would deadlock.
        lock.unlock();
        handOver(1);
        lock.lock();
    }
    // Copied under the lock because the callback may still write these fields.
    const bool done = u.done;
    const int status = u.status;
    const size_t handed = u.handed;
    lock.unlock();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Progress(handed, image.size(), true);
    if (!done) {
        std::printf("  no final report within %.0f s: aborting\n", o.timeout);
        // The abort is a continuation call that carries no data and has the last flag set.
        api.FirmwareUpgrade(nullptr, 0, static_cast<int32_t>(image.size()), 1, 1, dev);
        return 1;
    }
    std::printf("  final status %d: %s (%.2f s, %.1f MB/s)\n", status, FirmwareStatusText(status), seconds,
                seconds > 0 ? handed / 1048576.0 / seconds : 0.0);  // of what was handed over
    return status == 0 ? 0 : 1;
}

const char* kUsage =
    "usage: halvex_testhost config [--lib L] [--model 0-5] [--address A] [--port P] [--user U] [--password W]\n"
    "         [--export FILE [--expect HASH] [--capacity BYTES]] [--upload FILE]\n"
    "       halvex_testhost firmware [--lib L] [--model 0-5] [--address A] [--port P] [--user U] [--password W]\n"
    "         --image FILE [--piece BYTES] [--timeout SECONDS]\n";

}  // namespace

int RunConfig(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o) || (o.exportFile.empty() && o.uploadFile.empty())) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::printf("configuration of %s at %s\n", o.user.c_str(), o.address.c_str());
    return WithDevice(o, "config", [&](const PluginApi& api, HalvexDevice dev) { return RunConfigOn(o, api, dev); });
}

int RunFirmware(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o) || o.image.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::printf("firmware upgrade of %s at %s\n", o.user.c_str(), o.address.c_str());
    return WithDevice(o, "firmware",
                      [&](const PluginApi& api, HalvexDevice dev) { return RunFirmwareOn(o, api, dev); });
}

}  // namespace testhost
