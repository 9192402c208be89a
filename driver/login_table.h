// The process-wide table of logins: every device object that points at the
// same physical device with the same credentials shares one login state.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <boost/thread/mutex.hpp>

// Where the login of one key stands.
enum class LoginState {
    LoggedOut,   // no login; the next Connect logs in
    Connecting,  // a device object of this key logs in now
    Refused,     // the last login was refused; reported once, then forgotten
    LoggedIn,    // the cookie is shared by every object of the key
};

// One key's entry. The cookie is held only in state LoggedIn, and is never empty there.
struct LoginEntry {
    LoginState state = LoginState::LoggedOut;
    std::string cookie;
    int refCount = 0;  // device objects that joined under the key
};

// What Connect's login gate finds for its key.
enum class LoginClaim {
    LogIn,      // the entry was free: the caller now logs in (the entry says Connecting)
    UseCookie,  // a login is shared: the caller uses its cookie
    Busy,       // another object of the key logs in now
    Refused,    // the last login was refused; that refusal is now forgotten
};

struct LoginClaimResult {
    LoginClaim claim = LoginClaim::LogIn;
    std::string cookie;  // UseCookie only
};

// Every read and write of an entry goes through these methods under the table's own
// mutex; no method makes a request or calls out while holding it.
//
// An entry is created by the first Join of its key and erased by the last Leave. A
// method that changes the state of a key without an entry (erased meanwhile by the
// objects that shared it) inserts it again with a count of 1.
class LoginTable {
public:
    // The table of the process; lives until the process ends.
    static LoginTable& Shared();

    // A device object counts under the key from construction (or from a changed address)
    // until destruction; the last one to leave erases the entry.
    void Join(const std::string& key);
    void Leave(const std::string& key);

    // The login gate. A free entry (logged out or absent) becomes Connecting for the
    // caller; a remembered refusal is handed out once and the entry goes back to logged out.
    LoginClaimResult BeginLogin(const std::string& key);
    // The login is confirmed: the cookie is shared from now on. An empty cookie leaves the
    // entry logged out.
    void FinishLogin(const std::string& key, const std::string& cookie);
    // The device or the enterprise server refused the credentials.
    void RememberRefusal(const std::string& key);
    // The login is given up (failed, stopped, expired or of no use): the next Connect logs in.
    void ForgetLogin(const std::string& key);

    // A copy of the key's entry, if there is one (diagnostics and tests).
    std::optional<LoginEntry> Find(const std::string& key) const;

private:
    LoginEntry& EntryOf(const std::string& key);  // mutex_ held
    void SetState(const std::string& key, LoginState state, const std::string& cookie);

    mutable boost::mutex mutex_;
    std::map<std::string, LoginEntry> entries_;
};

// The key of a login: an unambiguous encoding of its inputs (each field
// length-prefixed), kept only as a SHA-256 digest so no password stays in the
// table. The address is the resolved IPv4 address in network byte order.
std::string MakeLoginKey(const std::string& user, const std::string& password, unsigned long address,
                         unsigned port, const std::string& suffix);
