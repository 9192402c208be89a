#include <gtest/gtest.h>

#include <vector>

#include "framework_fakes.h"

namespace {

struct KeyFrameCase {
    const char* name;
    int codec;
    std::vector<unsigned char> bytes;
    bool key;
};

std::vector<unsigned char> Pad(std::vector<unsigned char> v, size_t n) {
    v.resize(v.size() + n, 0);
    return v;
}

TEST(IsKeyFrameTest, CodecsAndBytes) {
    const std::vector<unsigned char> mxpegComment = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x09, '#', ':', 'M', '1', 'I', 'M', 'G', 0x00};
    const std::vector<unsigned char> mxpegApp0Dqt = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    const KeyFrameCase cases[] = {
        {"h264 idr", 6, {0, 0, 0, 1, 0x65, 0x88}, true},
        {"h264 sps", 6, {0, 0, 0, 1, 0x67, 0x42}, true},
        {"h264 p slice", 6, {0, 0, 0, 1, 0x41, 0x9A}, false},
        {"h264 three-byte start code", 6, {0, 0, 1, 0x65, 0x88}, false},
        {"h264 cut after start code", 6, {0, 0, 0, 1}, false},
        {"h264 cut in start code", 6, {0, 0, 0}, false},
        {"mpeg4 vos", 4, {0, 0, 1, 0xB0, 1}, true},
        {"mpeg4 vo", 4, {0, 0, 1, 0x01}, true},
        {"mpeg4 vol", 4, {0, 0, 1, 0x20}, true},
        {"mpeg4 vop", 4, {0, 0, 1, 0xB6, 0x10}, false},
        {"mpeg4 cut", 4, {0, 0, 1}, false},
        {"q7mpeg4 vos", 11, {0, 0, 1, 0xB0}, true},
        {"q7mpeg4 vop", 11, {0, 0, 1, 0xB6}, false},
        {"jpeg one byte", 8, {0xFF}, true},
        {"h263 intra", 10, {0, 0, 0x80, 0x02, 0x00}, true},
        {"h263 inter", 10, {0, 0, 0x80, 0x02, 0x02}, false},
        {"h263 cut", 10, {0, 0, 0x80, 0x02}, false},
        {"mxpeg comment tag", 12, mxpegComment, true},
        {"mxpeg app0 then dqt", 12, mxpegApp0Dqt, true},
        {"mxpeg sof", 12, {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0, 0, 0, 0}, false},
        {"mxpeg dqt first", 12, {0xFF, 0xD8, 0xFF, 0xDB, 0x00}, true},
        // The tag is cut off by the end of the frame: its bytes past the end do not match.
        {"mxpeg tag cut", 12, {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x09, '#', ':', 'M', '1', 'I', 'M'}, false},
        // A segment length that jumps past the end ends the walk without reading there.
        {"mxpeg long segment", 12, {0xFF, 0xD8, 0xFF, 0xFE, 0xFF, 0xFF, 0, 0}, false},
        {"mxpeg marker cut", 12, {0xFF, 0xD8, 0xFF}, false},
        {"mxpeg segment lands on last byte", 12, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF}, false},
        {"mxpeg two bytes", 12, {0xFF, 0xD8}, false},
        {"unknown codec", 99, {0, 0, 0, 1, 0x65}, false},
        {"codec 0", 0, {0, 0, 0, 1, 0x65}, false},
    };
    fwtest::TestCamera cam;
    for (const KeyFrameCase& c : cases) {
        // Copy into an exact-size heap buffer so AddressSanitizer catches any read past the end.
        std::vector<unsigned char> exact(c.bytes);
        exact.shrink_to_fit();
        EXPECT_EQ(cam.IsKeyFrame(exact.data(), static_cast<int>(exact.size()), c.codec), c.key) << c.name;
        if (c.key) {  // the same frame with trailing data stays a key frame
            const auto padded = Pad(c.bytes, 64);
            EXPECT_TRUE(cam.IsKeyFrame(padded.data(), static_cast<int>(padded.size()), c.codec)) << c.name;
        }
    }
}

TEST(IsKeyFrameTest, EmptyOrNullFramesAreNeverKeyFrames) {
    fwtest::TestCamera cam;
    const unsigned char jpeg[] = {0xFF, 0xD8};
    EXPECT_FALSE(cam.IsKeyFrame(nullptr, 10, 8));
    EXPECT_FALSE(cam.IsKeyFrame(jpeg, 0, 8));
    EXPECT_FALSE(cam.IsKeyFrame(jpeg, -5, 8));
    EXPECT_TRUE(cam.IsKeyFrame(jpeg, 1, 8));
}

TEST(IsKeyFrameTest, MxpegWalksSeveralSegments) {
    // SOI, APP0 (length 16), COM (length 4) without the tag, then DQT.
    std::vector<unsigned char> f = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
    f.resize(f.size() + 14, 0);
    const unsigned char com[] = {0xFF, 0xFE, 0x00, 0x04, 'a', 'b'};
    f.insert(f.end(), com, com + sizeof com);
    f.push_back(0xFF);
    f.push_back(0xDB);
    fwtest::TestCamera cam;
    EXPECT_TRUE(cam.IsKeyFrame(f.data(), static_cast<int>(f.size()), 12));
    f.back() = 0xC4;  // a Huffman table instead
    EXPECT_FALSE(cam.IsKeyFrame(f.data(), static_cast<int>(f.size()), 12));
}

}  // namespace
