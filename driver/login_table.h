// The process-wide table of logins: every device object that points at the
// same physical device with the same credentials shares one login state.
#pragma once

#include <map>
#include <string>

#include <boost/thread/mutex.hpp>

struct LoginEntry {
    std::string state;  // "", "CONNECTING", "WRONG_USERPASS" or the session cookie text
    int refCount = 0;
};

// The table and its mutex live for the whole process.
std::map<std::string, LoginEntry>& LoginTable();
boost::mutex& LoginTableMutex();

// Login states other than a cookie.
inline constexpr const char* kLoginConnecting = "CONNECTING";
inline constexpr const char* kLoginWrongUserPass = "WRONG_USERPASS";

// The key of a login: an unambiguous encoding of its inputs (each field
// length-prefixed), kept only as a SHA-256 digest so no password stays in the
// table. The address is the resolved IPv4 address in network byte order.
std::string MakeLoginKey(const std::string& user, const std::string& password, unsigned long address,
                         unsigned port, const std::string& suffix);

// Joins / leaves the table under its mutex (reference counted per key).
void JoinLoginTable(const std::string& key);
void LeaveLoginTable(const std::string& key);
