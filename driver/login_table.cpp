#include "driver/login_table.h"

#include <openssl/sha.h>

#include <cstdio>

std::map<std::string, LoginEntry>& LoginTable() {
    static std::map<std::string, LoginEntry> table;
    return table;
}

boost::mutex& LoginTableMutex() {
    static boost::mutex mutex;
    return mutex;
}

namespace {
void AppendField(std::string& out, const std::string& field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}
}  // namespace

std::string MakeLoginKey(const std::string& user, const std::string& password, unsigned long address,
                         unsigned port, const std::string& suffix) {
    std::string encoded;
    AppendField(encoded, user);
    AppendField(encoded, password);
    AppendField(encoded, std::to_string(address));
    AppendField(encoded, std::to_string(port));
    AppendField(encoded, suffix);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size(), digest);
    // Wipe the plain encoding before it is released.
    volatile char* p = encoded.data();
    for (size_t i = 0; i < encoded.size(); ++i) p[i] = 0;
    std::string key;
    key.reserve(2 * SHA256_DIGEST_LENGTH);
    char hex[3];
    for (unsigned char b : digest) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        key += hex;
    }
    return key;
}

void JoinLoginTable(const std::string& key) {
    boost::mutex::scoped_lock lock(LoginTableMutex());
    ++LoginTable()[key].refCount;
}

void LeaveLoginTable(const std::string& key) {
    boost::mutex::scoped_lock lock(LoginTableMutex());
    auto& table = LoginTable();
    auto it = table.find(key);
    if (it == table.end()) return;
    if (it->second.refCount <= 1) {
        table.erase(it);
    } else {
        --it->second.refCount;
    }
}
