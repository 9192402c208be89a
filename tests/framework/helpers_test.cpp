#include <chrono>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/string_time_helpers.h"
#include "platform/win_time.h"

namespace {

struct ReplaceCase {
    const char* source;
    const char* pattern;
    const char* replacement;
    const char* expected;
};

TEST(ReplaceAllTest, ReplacesEveryOccurrenceLeftToRight) {
    const ReplaceCase cases[] = {
        {"<IP><PORT>/tokens/local", "<IP>", "10.0.0.5", "10.0.0.5<PORT>/tokens/local"},
        {"a<IP>b<IP>c", "<IP>", "x", "axbxc"},
        {"no placeholder", "<IP>", "x", "no placeholder"},
        {"<IP>", "<IP>", "<IP><IP>", "<IP><IP>"},  // replaced text is not searched again
        {"aaaa", "aa", "b", "bb"},
        {"<DEVID>", "<DEVID>", "", ""},
        {"", "<IP>", "x", ""},
        {"keep", "", "x", "keep"},  // an empty pattern copies unchanged
    };
    for (const ReplaceCase& c : cases) {
        char out[128];
        std::memset(out, '#', sizeof out);
        ReplaceAll(c.source, c.pattern, c.replacement, out);
        EXPECT_STREQ(out, c.expected) << c.source << " / " << c.pattern;
        char bounded[128];
        EXPECT_TRUE(ReplaceAll(c.source, c.pattern, c.replacement, bounded, sizeof bounded));
        EXPECT_STREQ(bounded, c.expected);
    }
}

TEST(ReplaceAllTest, SameBufferAsSourceAndDestination) {
    char buf[64] = "<IP><PORT>/tokens/local";
    ReplaceAll(buf, "<IP>", "10.0.0.5", buf);
    EXPECT_STREQ(buf, "10.0.0.5<PORT>/tokens/local");
    ReplaceAll(buf, "<PORT>", ":443", buf);
    EXPECT_STREQ(buf, "10.0.0.5:443/tokens/local");

    char grow[64] = "x<IP>y<IP>z";
    EXPECT_TRUE(ReplaceAll(grow, "<IP>", "192.168.100.200", grow, sizeof grow));
    EXPECT_STREQ(grow, "x192.168.100.200y192.168.100.200z");
}

TEST(ReplaceAllTest, BoundedFormCutsAndReportsTruncation) {
    char out[8];
    std::memset(out, '#', sizeof out);
    EXPECT_FALSE(ReplaceAll("<IP>/path", "<IP>", "10.0.0.5", out, sizeof out));
    EXPECT_STREQ(out, "10.0.0.");  // 7 characters and the zero, nothing written past the buffer

    char exact[14];  // "10.0.0.5/path" is 13 characters
    EXPECT_TRUE(ReplaceAll("<IP>/path", "<IP>", "10.0.0.5", exact, sizeof exact));
    EXPECT_STREQ(exact, "10.0.0.5/path");
    char tooShort[13];
    EXPECT_FALSE(ReplaceAll("<IP>/path", "<IP>", "10.0.0.5", tooShort, sizeof tooShort));
    EXPECT_STREQ(tooShort, "10.0.0.5/pat");

    char same[10] = "<IP>:<IP>";
    EXPECT_FALSE(ReplaceAll(same, "<IP>", "1.2.3.4", same, sizeof same));
    EXPECT_STREQ(same, "1.2.3.4:1");

    char none[1] = {'x'};
    EXPECT_FALSE(ReplaceAll("abc", "b", "c", none, 0));  // no room at all: nothing written
    EXPECT_EQ(none[0], 'x');
    EXPECT_FALSE(ReplaceAll("abc", "b", "c", nullptr, 10));
}

TEST(ReplaceAllTest, NullTextsAreHandled) {
    char out[16] = "junk";
    ReplaceAll(nullptr, "<IP>", "x", out);
    EXPECT_STREQ(out, "");
    ReplaceAll("a<IP>", "<IP>", nullptr, out);
    EXPECT_STREQ(out, "a");
    ReplaceAll("a<IP>", nullptr, "x", out);
    EXPECT_STREQ(out, "a<IP>");
    ReplaceAll("abc", "b", "x", nullptr);  // nothing to write into
}

TEST(XmlEscapeTest, EscapesTheFiveMarkupCharacters) {
    EXPECT_EQ(XmlEscape("a<b & 'c'"), "a&lt;b &amp; &apos;c&apos;");
    EXPECT_EQ(XmlEscape("\"x\">"), "&quot;x&quot;&gt;");
    EXPECT_EQ(XmlEscape("plain Letters 123"), "plain Letters 123");
    EXPECT_EQ(XmlEscape("&amp;"), "&amp;amp;");
    EXPECT_EQ(XmlEscape(""), "");
    EXPECT_EQ(XmlEscape(nullptr), "");
    EXPECT_EQ(XmlEscape("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");  // other bytes unchanged
}

TEST(NowFileTimeTest, IsTheUtcFileTime) {
    // The bounds come from the precise wall clock: time() may lag it by a scheduler tick.
    auto fileTimeOfSystemClock = [] {
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        return (static_cast<uint64_t>(since.count()) + 11644473600000000ULL) * 10ULL;
    };
    const uint64_t before = fileTimeOfSystemClock() / 10 * 10 - 10;
    const uint64_t now = NowFileTime();
    const uint64_t after = fileTimeOfSystemClock() + 10;
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    halvex::platform::Sleep(100);
    const uint64_t later = NowFileTime();
    EXPECT_GE(later - now, 900000u);   // about 100 ms later
    EXPECT_LT(later - now, 20000000u);
}

}  // namespace
