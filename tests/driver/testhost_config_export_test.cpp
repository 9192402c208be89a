// The test host's reading of a configuration export: 4 and 1 each mean two things once a
// hash is compared, told apart by what the call wrote (the size and the hash).
#include <gtest/gtest.h>

#include <string>

#include "tools/testhost/config_export_result.h"

namespace {

// Each row feeds a result and three flags to InterpretConfigExport and checks the whole outcome.
// Result 1 with the size but no hash written still counts as exported; with neither written,
// nothing was exported.
TEST(TestHostConfigExport, ResultsToldApartByWhatTheCallWrote) {
    const struct {
        const char* name;
        int result;
        // Rows are filled by position, so two swapped bools would still compile. In every row the
        // expected `exported` equals `sizeWritten`, whatever the result.
        bool compared, sizeWritten, hashWritten;
        // A false `hashMatches` does not by itself mean a differing hash: the rows with result 0
        // expect it too, as nothing was compared.
        bool exported, hashMatches;
        const char* text;
    } cases[] = {
        {"exported", 0, false, true, true, true, false, "exported"},
        {"exported without a hash", 0, false, true, false, true, false,
         "exported; no hash (the device named none, or it does not fit)"},
        {"equal", 4, true, true, true, true, true, "exported, the hash is the expected one"},
        {"unreachable device, compared", 4, true, false, false, false, false, "the request failed: nothing exported"},
        {"unreachable device", 4, false, false, false, false, false, "the request failed: nothing exported"},
        {"differs", 1, true, true, true, true, false, "exported, the hash differs from the expected one"},
        {"hash did not fit", 1, true, true, false, true, false,
         "exported, but no hash came back (none named, or it does not fit): counted as differing"},
        {"body did not fit, compared", 1, true, false, false, false, false,
         "the configuration does not fit the buffer (or the device answered 2xx, not 200)"},
        {"body did not fit", 1, false, false, false, false, false,
         "the configuration does not fit the buffer (or the device answered 2xx, not 200)"},
        {"refused", 7, true, false, false, false, false, "the device refused the export"},
        {"credentials", 11, false, false, false, false, false, "wrong user name or password"},
    };
    for (const auto& c : cases) {
        const testhost::ConfigExportOutcome o =
            testhost::InterpretConfigExport(c.result, c.compared, c.sizeWritten, c.hashWritten);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the name tells
        // which row failed.
        EXPECT_EQ(o.exported, c.exported) << c.name;
        EXPECT_EQ(o.hashMatches, c.hashMatches) << c.name;
        // The std::string makes this compare characters; two plain char pointers would compare
        // addresses.
        EXPECT_EQ(std::string(o.text), c.text) << c.name;
    }
}

}  // namespace
