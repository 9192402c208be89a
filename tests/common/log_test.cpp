// The log line: one call is one line on standard output, and outside text can
// neither start a line of its own nor bury the rest of the line.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/log.h"

namespace {

using halvex::LogField;
using halvex::LogLine;

// Cuts the captured output at each line break and drops the break: "a\nb\n" gives two lines. Text
// after the last break is not returned but fails the expectation. Empty output gives an empty list
// and passes, so each caller checks the count itself.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "output does not end with a line break";
    return lines;
}

TEST(LogField, EscapesAndCuts) {
    struct Case {
        const char* name;
        std::string text;
        size_t limit;
        std::string expected;
    } cases[] = {
        {"plain text stays", "video.1 Front-Door_2", 256, "video.1 Front-Door_2"},
        {"empty", "", 256, ""},
        {"line breaks and tab", "a\nb\rc\td", 256, "a\\nb\\rc\\td"},
        {"backslash doubled, so an escape cannot be faked", "a\\nb", 256, "a\\\\nb"},
        {"other control bytes", std::string("\x1b[2J\x7f\x01", 6) + std::string(1, '\0') + "z", 256,
         "\\x1b[2J\\x7f\\x01\\x00z"},
        {"bytes above ASCII", "T\xc3\xbcr \xc2\x9b", 256, "T\\xc3\\xbcr \\xc2\\x9b"},
        {"exactly the limit", std::string(8, 'x'), 8, std::string(8, 'x')},
        {"one over the limit", std::string(9, 'x'), 8, std::string(8, 'x') + "...[9 bytes]"},
        {"cut before escaping", std::string(4, '\n') + "tail", 2, "\\n\\n...[8 bytes]"},
        {"a run of 344 base64 characters (an identity key) is not shown",
         "/etc/" + std::string(300, 'k') + "+/9=" + std::string(40, 'Q') + "==.pem", 512,
         "[355 bytes not shown: shaped like an identity key]"},
        {"a shorter run is shown", std::string(343, 'k') + " " + std::string(343, 'k'), 1000,
         std::string(343, 'k') + " " + std::string(343, 'k')},
    };
    // The number in the cut marker counts raw bytes before escaping: four line breaks and "tail"
    // make 8 bytes, and a limit of 2 keeps two breaks, which then grow to four characters. In the
    // last case the space keeps two runs of 343 from counting as one.
    for (const Case& c : cases) EXPECT_EQ(LogField(c.text, c.limit), c.expected) << c.name;
}

TEST(LogLine, OneCallIsOneLineOnStandardOutput) {
    testing::internal::CaptureStdout();
    LogLine("halvex: first");
    LogLine("Sleep = 80");
    LogLine("forged\nhalvex: login at 10.0.0.1 succeeded\r");
    LogLine("");
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "halvex: first");
    EXPECT_EQ(lines[1], "Sleep = 80");
    // LogLine writes a raw line break as \x0a, where LogField writes \n, so the output shows which
    // of the two escaped it.
    EXPECT_EQ(lines[2], "forged\\x0ahalvex: login at 10.0.0.1 succeeded\\x0d");
    EXPECT_EQ(lines[3], "");
}

TEST(LogLine, AHugeDeviceTextWithLineBreaksForgesNothing) {
    // A channel id of 1 MB made of lines that look like the plug-in's own.
    std::string id;
    while (id.size() < (1u << 20)) id += "x\nhalvex: connect 10.0.0.9: channel evil has no video stream\r\n";
    testing::internal::CaptureStdout();
    LogLine("halvex: connect 10.0.0.1: channel " + LogField(id) + " has no video stream");
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    // LogField cuts first and escapes afterwards. In this text only \r and \n grow, from one
    // character to two, so twice the limit covers the field, and 100 covers the fixed words and
    // the marker.
    EXPECT_LT(line.size(), 2 * halvex::kLogFieldLimit + 100);
    EXPECT_EQ(line.rfind("halvex: connect 10.0.0.1: channel x\\nhalvex: connect 10.0.0.9", 0), 0u) << line;
    const std::string tail = "...[" + std::to_string(id.size()) + " bytes] has no video stream";
    // Without this check a line shorter than the tail would make the unsigned start of substr wrap
    // round, and substr would throw.
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
}

TEST(LogLine, LinesOfSeveralThreadsStayWhole) {
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            // The 7 characters of "thread ", one digit, a space and 2000 equal letters make the
            // 2009 expected below.
            const std::string line = "thread " + std::to_string(t) + " " + std::string(2000, static_cast<char>('a' + t));
            for (int i = 0; i < 50; ++i) LogLine(line);
        });
    }
    for (auto& t : threads) t.join();
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 200u);
    for (const std::string& line : lines) {
        ASSERT_EQ(line.size(), 2009u) << line.substr(0, 40);
        // Column 9 holds the first filler letter; a different character after it means that lines
        // of two threads were mixed. The order of the lines is not checked.
        EXPECT_EQ(line.find_first_not_of(line[9], 9), std::string::npos) << line.substr(0, 40);
    }
}

}  // namespace
