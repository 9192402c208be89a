// What the test host can tell from a configuration export. Once a hash is compared, two
// results each carry two meanings: 4 is "the hash is the expected one" and also "the
// request failed", 1 is "the hash differs (or did not fit)" and also "the configuration
// does not fit the buffer". The host tells them apart by what the call wrote: the size
// (written only when the configuration was copied) and the hash.
#pragma once

namespace testhost {

struct ConfigExportOutcome {
    bool exported = false;     // the configuration was copied
    bool hashMatches = false;  // exported with the expected hash
    const char* text = "";
};

// `sizeWritten`: the call set the size (the host preset it to -1); `hashWritten`: the
// hash buffer (preset empty) holds a text.
inline ConfigExportOutcome InterpretConfigExport(int result, bool compared, bool sizeWritten, bool hashWritten) {
    const char* const notCopied[] = {"the configuration does not fit the buffer (or the device answered 2xx, not 200)",
                                     "the request failed: nothing exported"};
    switch (result) {
        case 0:
            return {sizeWritten, false,
                    hashWritten ? "exported" : "exported; no hash (the device named none, or it does not fit)"};
        case 1:
            if (!compared || !sizeWritten) return {false, false, notCopied[0]};
            return {true, false,
                    hashWritten ? "exported, the hash differs from the expected one"
                                : "exported, but no hash came back (none named, or it does not fit): counted as differing"};
        case 4:
            if (!compared || !sizeWritten) return {false, false, notCopied[1]};
            return {true, true, "exported, the hash is the expected one"};
        case 7: return {false, false, "the device refused the export"};
        case 11: return {false, false, "wrong user name or password"};
        default: return {false, false, "failed"};
    }
}

}  // namespace testhost
