// The base64 stand-in: what it accepts and refuses, round trips of every length
// around the quantum and piece sizes, and its allocation contract.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/qx731.h"

namespace {

// Success is kept apart from the bytes because an empty text decodes to no bytes, which would
// otherwise look like a refusal.
struct Decoded {
    bool ok;
    std::string bytes;
};

Decoded Decode(const std::string& text) {
    // A non-zero start value shows whether a refusal really sets the length to 0.
    unsigned int n = 12345;
    char* p = base64Decode(text.c_str(), n, false);
    Decoded d{p != nullptr, p ? std::string(p, n) : std::string()};
    if (p) {
        // Reads one byte past the decoded length, so the buffer must hold at least n + 1 bytes,
        // even when n is 0.
        EXPECT_EQ(p[n], '\0') << "decoded bytes are zero-terminated";
    } else {
        EXPECT_EQ(n, 0u) << text.substr(0, 40);
    }
    // Also reached with a null pointer after a refusal, so releasing null must do nothing.
    QX731_Delete(p, true);
    return d;
}

std::string Encode(const std::string& bytes) {
    char* p = base64Encode(bytes.data(), static_cast<unsigned>(bytes.size()));
    // A null result becomes a text that no base64 output can equal, so it fails the comparison
    // instead of crashing the test.
    std::string out = p ? p : "<null>";
    QX731_Delete(p, false);
    return out;
}

// The standard fixes the output of mt19937 for a given seed, so a failing length fails again with
// the same bytes.
std::string Bytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// Two rows worked through: "+/+/" holds the values 62, 63, 62, 63, whose 24 bits regroup to fb ff
// bf. "Zh==" holds 25 and 33; the first eight bits are 0x66, "f", and the four left over are
// dropped although they are not zero.
TEST(Qx731Base64, DecodeTable) {
    const struct {
        const char* name;
        std::string text;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"empty", "", true, ""},
        {"only white space", " \r\n\t", true, ""},
        {"one byte", "Zg==", true, "f"},
        {"two bytes", "Zm8=", true, "fo"},
        {"three bytes", "Zm9v", true, "foo"},
        {"padding left out, 1 byte", "Zg", true, "f"},
        {"padding left out, 2 bytes", "Zm8", true, "fo"},
        {"half the padding", "Zg=", true, "f"},
        {"trailing CR", "Zm9vYmFy\r", true, "foobar"},
        {"trailing CR LF", "Zm8=\r\n", true, "fo"},
        {"white space inside and in the padding", " Zm\t9v\nYg =\r= ", true, "foob"},
        {"form feed and vertical tab", "\fZm9v\v", true, "foo"},
        {"+ and /", "+/+/", true, "\xfb\xff\xbf"},
        {"zero bytes", "AAAA", true, std::string(3, '\0')},
        {"unused low bits set", "Zh==", true, "f"},
        {"one character in the last quantum", "Zm9vY", false, ""},
        {"a single character", "Z", false, ""},
        {"not in the alphabet", "Zm9v!", false, ""},
        {"URL-safe alphabet", "-_-_", false, ""},
        {"PEM end marker", "Zm9v-", false, ""},
        {"PEM end marker in a quantum", "Zm9v----", false, ""},
        {"end marker before padding", "Zg-=", false, ""},
        {"byte above ASCII", "Zm9v\xc3\xa4", false, ""},
        {"data after padding", "Zg==Zg==", false, ""},
        {"three padding characters", "Zg===", false, ""},
        {"padding on a full quantum", "Zm9v=", false, ""},
        {"padding alone", "=", false, ""},
        {"two padding alone", "==", false, ""},
        {"padding beyond the open quantum", "Zm8==", false, ""},
    };
    for (const auto& c : cases) {
        const Decoded d = Decode(c.text);
        EXPECT_EQ(d.ok, c.ok) << c.name;
        // Refused rows have no bytes to compare; Decode has already checked that their length is
        // 0.
        if (c.ok) {
            EXPECT_EQ(d.bytes, c.bytes) << c.name;
        }
    }
}

TEST(Qx731Base64, EncodeTable) {
    EXPECT_EQ(Encode(""), "");
    EXPECT_EQ(Encode("f"), "Zg==");
    EXPECT_EQ(Encode("fo"), "Zm8=");
    EXPECT_EQ(Encode("foo"), "Zm9v");
    EXPECT_EQ(Encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(Encode("\xfb\xff\xbf"), "+/+/");
    EXPECT_EQ(Encode(std::string(3, '\0')), "AAAA");
    // Null is refused only with a length: null with length 0 yields an allocated empty string,
    // which the caller must release.
    EXPECT_EQ(base64Encode(nullptr, 3), nullptr);
    char* empty = base64Encode(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    QX731_Delete(empty, true);
    QX731_Delete(nullptr, true);
}

TEST(Qx731Base64, RoundTripsOfEveryLength) {
    // Every remainder, the 256-byte key size, and lengths across the pieces that go
    // through OpenSSL's block coders separately (49,152 bytes, 65,536 characters).
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 70; ++n) lengths.push_back(n);
    for (size_t n : {255u, 256u, 257u, 49151u, 49152u, 49153u, 98304u, 200001u}) lengths.push_back(n);
    for (size_t n : lengths) {
        const std::string bytes = Bytes(n, static_cast<uint32_t>(n));
        const std::string text = Encode(bytes);
        // Each started group of three bytes gives four characters: 3 bytes give 5 / 3 * 4 = 4, and
        // 4 bytes give 6 / 3 * 4 = 8.
        ASSERT_EQ(text.size(), (n + 2) / 3 * 4) << n;
        ASSERT_EQ(text.find_first_of("\r\n"), std::string::npos) << n << ": no line breaks";
        Decoded d = Decode(text);
        ASSERT_TRUE(d.ok) << n;
        ASSERT_EQ(d.bytes, bytes) << n;
        // Without its padding and with a CR, as a challenge header may carry it.
        std::string bare = text.substr(0, text.find('='));
        // When the length is a multiple of three there is no "=", find returns npos and substr
        // keeps the whole text, so only the CR is new.
        d = Decode(bare + "\r");
        ASSERT_TRUE(d.ok) << n;
        ASSERT_EQ(d.bytes, bytes) << n;
    }
}

TEST(Qx731Base64, ABadCharacterAnywhereInALongTextIsRefused) {
    // 150,000 bytes divide evenly by three and give 200,000 characters without padding, so even
    // the last position replaces a data character.
    const std::string text = Encode(Bytes(150000, 7));
    // 65535 and 65536 are the last character of the first piece and the first of the second, so a
    // bad character is tried on both sides of the boundary.
    for (size_t at : {size_t{0}, size_t{65535}, size_t{65536}, text.size() / 2, text.size() - 1}) {
        // "-" is tried as well because it can act as a PEM end marker, which must not cut the text
        // short and pass; \x80 is negative where char is signed.
        for (char bad : {'!', '-', '\x80'}) {
            std::string t = text;
            t[at] = bad;
            EXPECT_FALSE(Decode(t).ok) << "at " << at << " '" << bad << "'";
        }
    }
}

}  // namespace
