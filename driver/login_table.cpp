#include "driver/login_table.h"

#include <openssl/sha.h>

#include <cstdio>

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

LoginTable& LoginTable::Shared() {
    static LoginTable table;
    return table;
}

void LoginTable::Join(const std::string& key) {
    boost::mutex::scoped_lock lock(mutex_);
    ++entries_[key].refCount;
}

void LoginTable::Leave(const std::string& key) {
    boost::mutex::scoped_lock lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    if (it->second.refCount <= 1) {
        entries_.erase(it);
    } else {
        --it->second.refCount;
    }
}

LoginEntry& LoginTable::EntryOf(const std::string& key) {
    auto it = entries_.find(key);
    if (it != entries_.end()) return it->second;
    LoginEntry& entry = entries_[key];
    entry.refCount = 1;
    return entry;
}

LoginClaimResult LoginTable::BeginLogin(const std::string& key) {
    boost::mutex::scoped_lock lock(mutex_);
    LoginEntry& entry = EntryOf(key);
    switch (entry.state) {
        case LoginState::Refused:
            // The objects that share the entry stay counted.
            entry.state = LoginState::LoggedOut;
            return {LoginClaim::Refused, {}};
        case LoginState::Connecting: return {LoginClaim::Busy, {}};
        case LoginState::LoggedIn: return {LoginClaim::UseCookie, entry.cookie};
        case LoginState::LoggedOut: break;
    }
    entry.state = LoginState::Connecting;
    return {LoginClaim::LogIn, {}};
}

void LoginTable::SetState(const std::string& key, LoginState state, const std::string& cookie) {
    boost::mutex::scoped_lock lock(mutex_);
    LoginEntry& entry = EntryOf(key);
    entry.state = state;
    entry.cookie = cookie;
}

void LoginTable::FinishLogin(const std::string& key, const std::string& cookie) {
    SetState(key, cookie.empty() ? LoginState::LoggedOut : LoginState::LoggedIn, cookie);
}

void LoginTable::RememberRefusal(const std::string& key) { SetState(key, LoginState::Refused, {}); }

void LoginTable::ForgetLogin(const std::string& key) { SetState(key, LoginState::LoggedOut, {}); }

std::optional<LoginEntry> LoginTable::Find(const std::string& key) const {
    boost::mutex::scoped_lock lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}
