#include "driver/identity.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/qx731.h"

namespace {

// Decodes into a vector and wipes the library's copy.
bool Decode(const std::string& text, std::vector<unsigned char>* out) {
    unsigned int length = 0;
    char* bytes = base64Decode(text.c_str(), length, true);
    if (bytes == nullptr) return false;
    out->assign(bytes, bytes + length);
    volatile char* p = bytes;
    for (unsigned int i = 0; i < length; ++i) p[i] = 0;
    QX731_Delete(bytes, true);
    return true;
}

void Wipe(std::vector<unsigned char>& v) {
    volatile unsigned char* p = v.data();
    for (size_t i = 0; i < v.size(); ++i) p[i] = 0;
}

size_t FindNoCase(const std::string& text, const std::string& what) {
    auto it = std::search(text.begin(), text.end(), what.begin(), what.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it == text.end() ? std::string::npos : static_cast<size_t>(it - text.begin());
}

}  // namespace

bool ComputeIdentityAnswer(const std::string& keyBase64, const std::string& challengeBase64, std::string* answer) {
    std::vector<unsigned char> material;
    std::vector<unsigned char> challenge;
    if (!Decode(keyBase64, &material) || !Decode(challengeBase64, &challenge)) {
        Wipe(material);
        return false;
    }
    material.insert(material.end(), challenge.begin(), challenge.end());
    unsigned char digest[SHA_DIGEST_LENGTH];
    const bool hashed = SHA1(material.data(), material.size(), digest) != nullptr;
    Wipe(material);
    if (!hashed) return false;
    char* text = base64Encode(reinterpret_cast<const char*>(digest), SHA_DIGEST_LENGTH);
    if (text == nullptr) return false;
    answer->assign(text);
    QX731_Delete(text, true);
    return true;
}

bool FindIdentityChallenge(const std::string& headers, std::string* challenge) {
    static const std::string name = "X-app-id-challenge:";
    const size_t at = FindNoCase(headers, name);
    if (at == std::string::npos) return false;
    size_t start = at + name.size();
    while (start < headers.size() && (headers[start] == ' ' || headers[start] == '\t')) ++start;
    size_t end = headers.find('\n', start);
    if (end == std::string::npos) end = headers.size();
    while (end > start && (headers[end - 1] == '\r' || headers[end - 1] == ' ')) --end;
    challenge->assign(headers, start, end - start);
    return true;
}

std::string IdentitySettingProblem(const char* name, const std::string& value, bool refused) {
    if (!value.empty()) return std::string();
    return std::string(name) + (refused ? " was refused at registration" : " is not set");
}

bool HeadersSayNotFound(const std::string& headers) { return headers.find("404 Not Found") != std::string::npos; }
