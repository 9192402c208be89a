// The simulator's login and upload endpoints as libcurl sees them: cookie
// lists handed from one easy handle to the next, the identity answer, an
// upload the client paces itself.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/devsim_fixture.h"

namespace {

using halvex_test::DevSim;

size_t Append(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

struct Handle {
  CURL* h = curl_easy_init();
  ~Handle() { curl_easy_cleanup(h); }
};

// First line of the handle's cookie list ("" when none).
std::string FirstCookie(CURL* h) {
  curl_slist* list = nullptr;
  std::string line;
  if (curl_easy_getinfo(h, CURLINFO_COOKIELIST, &list) == CURLE_OK && list) line = list->data;
  curl_slist_free_all(list);
  return line;
}

std::string B64(const unsigned char* p, size_t n) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    unsigned v = p[i] << 16 | (i + 1 < n ? p[i + 1] << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += i + 1 < n ? a[v >> 6 & 63] : '=';
    out += i + 2 < n ? a[v & 63] : '=';
  }
  return out;
}

std::vector<unsigned char> UnB64(const std::string& s) {
  std::vector<unsigned char> out;
  unsigned v = 0;
  int bits = 0;
  for (char c : s) {
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* f = c ? std::strchr(a, c) : nullptr;
    if (!f) continue;  // padding, CR, LF
    v = v << 6 | static_cast<unsigned>(f - a);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>(v >> bits & 0xFF));
    }
  }
  return out;
}

class DevSimCurlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  void SetUp() override {
    if (!DevSim::InNetworkNamespace()) GTEST_SKIP() << "needs tools/devsim/netns-run";
    ASSERT_TRUE(sim_.StartFile(DevSim::DefaultScenarioPath())) << sim_.error();
    std::string scenario = DevSim::ReadFile(DevSim::DefaultScenarioPath());
    key_ = DevSim::JsonField(scenario, "identity_key");
    app_id_ = DevSim::JsonField(scenario, "app_id");
  }
  void Common(CURL* h, const std::string& url, std::string* body, std::string* headers = nullptr) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, sim_.ca_file().c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, body);
    if (headers) {
      curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, Append);
      curl_easy_setopt(h, CURLOPT_HEADERDATA, headers);
    }
  }
  DevSim sim_;
  std::string key_, app_id_;
};

TEST_F(DevSimCurlTest, LocalLoginIdentityAnswerAndCookieHandOver) {
  std::string cookie;
  {
    Handle c;
    std::string body;
    Common(c.h, "https://127.0.0.10/device/time", &body);
    curl_easy_setopt(c.h, CURLOPT_USERNAME, "admin");
    curl_easy_setopt(c.h, CURLOPT_PASSWORD, "secret");
    curl_easy_setopt(c.h, CURLOPT_COOKIEFILE, "");
    ASSERT_EQ(curl_easy_perform(c.h), CURLE_OK);
    EXPECT_EQ(body.find("not_authorized"), std::string::npos);
    cookie = FirstCookie(c.h);
  }
  ASSERT_EQ(cookie.rfind("#HttpOnly_127.0.0.10\t", 0), 0u) << cookie;
  std::string url = "https://127.0.0.10/tokens/identity?app_id=" + app_id_;
  std::string challenge;
  {
    Handle c;
    std::string body, headers;
    Common(c.h, url, &body, &headers);
    curl_easy_setopt(c.h, CURLOPT_COOKIELIST, cookie.c_str());
    ASSERT_EQ(curl_easy_perform(c.h), CURLE_OK);
    size_t at = headers.find("X-app-id-challenge:");
    ASSERT_NE(at, std::string::npos) << headers;
    challenge = headers.substr(at + 20, headers.find('\n', at) - (at + 20));  // keeps the CR
  }
  std::vector<unsigned char> data = UnB64(key_);
  std::vector<unsigned char> ch = UnB64(challenge);
  ASSERT_EQ(data.size(), 256u);
  ASSERT_EQ(ch.size(), 32u);
  data.insert(data.end(), ch.begin(), ch.end());
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(data.data(), data.size(), digest);
  std::string answer = B64(digest, sizeof digest);
  std::string fresh;
  {
    Handle c;
    std::string body, headers;
    char* esc = curl_easy_escape(c.h, answer.c_str(), static_cast<int>(answer.size()));
    Common(c.h, url + "&app_id_response=" + esc, &body, &headers);
    curl_free(esc);
    curl_easy_setopt(c.h, CURLOPT_COOKIELIST, cookie.c_str());
    ASSERT_EQ(curl_easy_perform(c.h), CURLE_OK);
    EXPECT_NE(headers.find("200"), std::string::npos);
    fresh = FirstCookie(c.h);
  }
  ASSERT_FALSE(fresh.empty());
  EXPECT_NE(fresh, cookie) << "the device hands out a new session after the answer";
  auto answers = sim_.WaitForLog("cam1", {{"path", "/tokens/identity"}, {"identity_ok", "true"}});
  EXPECT_EQ(answers.size(), 1u);
  {
    Handle c;
    std::string body;
    Common(c.h, "https://127.0.0.10/Logout", &body);
    curl_easy_setopt(c.h, CURLOPT_COOKIELIST, fresh.c_str());
    ASSERT_EQ(curl_easy_perform(c.h), CURLE_OK);
  }
  auto logouts = sim_.WaitForLog("cam1", {{"path", "/Logout"}, {"session_ok", "true"}});
  EXPECT_EQ(logouts.size(), 1u);
}

struct Pieces {
  std::string data;
  size_t pos = 0;
  int calls = 0;
};

size_t ReadPiece(char* buf, size_t size, size_t n, void* p) {
  auto* s = static_cast<Pieces*>(p);
  ++s->calls;
  size_t k = std::min(size * n, std::min<size_t>(s->data.size() - s->pos, 1000));
  std::memcpy(buf, s->data.data() + s->pos, k);
  s->pos += k;
  return k;
}

TEST_F(DevSimCurlTest, FirmwareUploadArrivesWhole) {
  Pieces src;
  for (int i = 0; i < 50000; ++i) src.data += static_cast<char>(i * 31);
  Handle c;
  std::string body;
  Common(c.h, "https://127.0.0.10/device/upgrade", &body);
  curl_slist* hdrs = nullptr;
  hdrs = curl_slist_append(hdrs, "Accept: */*");
  hdrs = curl_slist_append(hdrs, "Content-Type: application/octet-stream;");
  hdrs = curl_slist_append(hdrs, "Expect:");
  curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, hdrs);
  curl_easy_setopt(c.h, CURLOPT_USERNAME, "admin");
  curl_easy_setopt(c.h, CURLOPT_PASSWORD, "secret");
  curl_easy_setopt(c.h, CURLOPT_POST, 1L);
  curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE, static_cast<long>(src.data.size()));
  curl_easy_setopt(c.h, CURLOPT_READFUNCTION, ReadPiece);
  curl_easy_setopt(c.h, CURLOPT_READDATA, &src);
  CURLcode rc = curl_easy_perform(c.h);
  curl_slist_free_all(hdrs);
  ASSERT_EQ(rc, CURLE_OK);
  EXPECT_NE(body.find("success"), std::string::npos);
  EXPECT_GT(src.calls, 10);
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(src.data.data()), src.data.size(), d);
  char hex[2 * SHA256_DIGEST_LENGTH + 1];
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  std::string snap = sim_.DeviceSnapshot("cam1");
  EXPECT_EQ(DevSim::JsonField(snap, "file_sha256"), hex);
  EXPECT_EQ(DevSim::JsonField(snap, "file_size"), std::to_string(src.data.size()));
}

TEST_F(DevSimCurlTest, UntrustedCertificateIsRefused) {
  ASSERT_TRUE(sim_.SetFaults("cam1", R"({"certificate": "untrusted"})"));
  Handle c;
  std::string body;
  Common(c.h, "https://127.0.0.10/info", &body);
  EXPECT_EQ(curl_easy_perform(c.h), CURLE_PEER_FAILED_VERIFICATION);
  ASSERT_TRUE(sim_.SetFaults("cam1", R"({"certificate": "mismatch"})"));
  Handle d;
  Common(d.h, "https://127.0.0.10/info", &body);
  EXPECT_EQ(curl_easy_perform(d.h), CURLE_PEER_FAILED_VERIFICATION);
  ASSERT_TRUE(sim_.ClearFaults("cam1"));
  Handle e;
  Common(e.h, "https://127.0.0.10/info", &body);
  EXPECT_EQ(curl_easy_perform(e.h), CURLE_OK);
}

}  // namespace
