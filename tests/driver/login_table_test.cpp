// The login table's states and counts, and Connect's login gate on top of it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "driver/halvex_models.h"
#include "driver/login_table.h"

namespace {

LoginEntry EntryOf(const LoginTable& table, const std::string& key) {
    const std::optional<LoginEntry> entry = table.Find(key);
    EXPECT_TRUE(entry.has_value()) << key;
    return entry.value_or(LoginEntry{});
}

TEST(LoginTableStates, JoinAndLeaveCountTheObjectsOfAKey) {
    LoginTable table;
    table.Join("k");
    table.Join("k");
    table.Join("other");
    EXPECT_EQ(EntryOf(table, "k").refCount, 2);
    EXPECT_EQ(EntryOf(table, "k").state, LoginState::LoggedOut);
    table.Leave("k");
    EXPECT_EQ(EntryOf(table, "k").refCount, 1);
    table.Leave("k");
    EXPECT_FALSE(table.Find("k").has_value());
    table.Leave("k");  // nothing left to leave
    EXPECT_FALSE(table.Find("k").has_value());
    EXPECT_EQ(EntryOf(table, "other").refCount, 1);
}

TEST(LoginTableStates, OneObjectLogsInTheOthersWaitThenShareTheCookie) {
    LoginTable table;
    table.Join("k");
    table.Join("k");
    EXPECT_EQ(table.BeginLogin("k").claim, LoginClaim::LogIn);
    EXPECT_EQ(EntryOf(table, "k").state, LoginState::Connecting);
    EXPECT_EQ(table.BeginLogin("k").claim, LoginClaim::Busy);
    EXPECT_EQ(table.BeginLogin("k").claim, LoginClaim::Busy);  // waiting changes nothing
    table.FinishLogin("k", "S=1; path=device_ws;");
    for (int i = 0; i < 2; ++i) {
        const LoginClaimResult shared = table.BeginLogin("k");
        EXPECT_EQ(shared.claim, LoginClaim::UseCookie);
        EXPECT_EQ(shared.cookie, "S=1; path=device_ws;");
    }
    const LoginEntry entry = EntryOf(table, "k");
    EXPECT_EQ(entry.state, LoginState::LoggedIn);
    EXPECT_EQ(entry.refCount, 2);
    // An expired or unusable login is forgotten with its cookie; the next caller logs in.
    table.ForgetLogin("k");
    EXPECT_EQ(EntryOf(table, "k").state, LoginState::LoggedOut);
    EXPECT_TRUE(EntryOf(table, "k").cookie.empty());
    EXPECT_EQ(table.BeginLogin("k").claim, LoginClaim::LogIn);
}

TEST(LoginTableStates, ARefusalIsHandedOutOnceThenForgotten) {
    LoginTable table;
    table.Join("k");
    table.Join("k");
    ASSERT_EQ(table.BeginLogin("k").claim, LoginClaim::LogIn);
    table.RememberRefusal("k");
    EXPECT_EQ(EntryOf(table, "k").state, LoginState::Refused);
    EXPECT_EQ(table.BeginLogin("k").claim, LoginClaim::Refused);
    const LoginEntry after = EntryOf(table, "k");
    EXPECT_EQ(after.state, LoginState::LoggedOut);
    EXPECT_EQ(after.refCount, 2);  // the objects that share the entry stay counted
    EXPECT_EQ(table.BeginLogin("k").claim, LoginClaim::LogIn);
    // A refusal that follows a shared login drops the cookie.
    table.FinishLogin("k", "S=2;");
    table.RememberRefusal("k");
    EXPECT_TRUE(EntryOf(table, "k").cookie.empty());
}

TEST(LoginTableStates, AnEmptyCookieIsNoLogin) {
    LoginTable table;
    table.Join("k");
    ASSERT_EQ(table.BeginLogin("k").claim, LoginClaim::LogIn);
    table.FinishLogin("k", "");
    EXPECT_EQ(EntryOf(table, "k").state, LoginState::LoggedOut);
    EXPECT_EQ(table.BeginLogin("k").claim, LoginClaim::LogIn);
}

TEST(LoginTableStates, AKeyWithoutAnEntryIsInsertedWithACountOfOne) {
    const struct {
        const char* name;
        void (*change)(LoginTable&);
        LoginState state;
    } cases[] = {
        {"begin", [](LoginTable& t) { t.BeginLogin("k"); }, LoginState::Connecting},
        {"finish", [](LoginTable& t) { t.FinishLogin("k", "S=1;"); }, LoginState::LoggedIn},
        {"refusal", [](LoginTable& t) { t.RememberRefusal("k"); }, LoginState::Refused},
        {"forget", [](LoginTable& t) { t.ForgetLogin("k"); }, LoginState::LoggedOut},
    };
    for (const auto& c : cases) {
        LoginTable table;
        c.change(table);
        const LoginEntry entry = EntryOf(table, "k");
        EXPECT_EQ(entry.state, c.state) << c.name;
        EXPECT_EQ(entry.refCount, 1) << c.name;
        table.Leave("k");
        EXPECT_FALSE(table.Find("k").has_value()) << c.name;
    }
}

TEST(LoginTableStates, ExactlyOneOfManyCallersLogsIn) {
    LoginTable table;
    constexpr int kThreads = 8;
    std::atomic<int> logins{0}, busy{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            const LoginClaim claim = table.BeginLogin("k").claim;
            if (claim == LoginClaim::LogIn) ++logins;
            if (claim == LoginClaim::Busy) ++busy;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(logins.load(), 1);
    EXPECT_EQ(busy.load(), kThreads - 1);
}

// Connect's gate, alone: it makes no request.
class LoginGate : public ::testing::Test {
protected:
    static int Gate(CHalvexBase& device, const std::string& key, const std::atomic<bool>& stop,
                    bool* goesOn = nullptr) {
        ConnectCall call(0, key, stop, nullptr);
        const std::optional<int> end = device.PassLoginGate(call);
        if (goesOn) *goesOn = !end.has_value();
        return end.value_or(-1);
    }
    static LoginEntry Entry(const std::string& key) {
        return LoginTable::Shared().Find(key).value_or(LoginEntry{});
    }
    std::atomic<bool> stop_{false};
};

TEST_F(LoginGate, ResultsByEntryState) {
    CHalvexQTV dev(10, "admin", "pw", 443, "10.77.0.1");  // id 10: no wait when busy
    const std::string key = dev.LoginKey();
    bool goesOn = false;

    // A free entry: this call logs in.
    EXPECT_EQ(Gate(dev, key, stop_, &goesOn), -1);
    EXPECT_TRUE(goesOn);
    EXPECT_TRUE(dev.sessionCookie.empty());
    EXPECT_EQ(Entry(key).state, LoginState::Connecting);

    // Someone logs in: 13, the entry unchanged.
    EXPECT_EQ(Gate(dev, key, stop_, &goesOn), 13);
    EXPECT_FALSE(goesOn);
    EXPECT_EQ(Entry(key).state, LoginState::Connecting);

    // A shared login: its cookie is used.
    LoginTable::Shared().FinishLogin(key, "S=shared;");
    EXPECT_EQ(Gate(dev, key, stop_, &goesOn), -1);
    EXPECT_TRUE(goesOn);
    EXPECT_EQ(dev.sessionCookie, "S=shared;");

    // A remembered refusal: 11 once, then a fresh login.
    LoginTable::Shared().RememberRefusal(key);
    EXPECT_EQ(Gate(dev, key, stop_), 11);
    EXPECT_EQ(Entry(key).state, LoginState::LoggedOut);
    EXPECT_EQ(Entry(key).refCount, 1);
    EXPECT_EQ(Gate(dev, key, stop_, &goesOn), -1);
    EXPECT_TRUE(goesOn);
    EXPECT_TRUE(dev.sessionCookie.empty());
}

TEST_F(LoginGate, ABusyKeyWaitsByIdAndAStopCutsTheWait) {
    CHalvexQTV dev(13, "admin", "pw", 443, "10.77.0.2");  // id 13: 600 ms
    const std::string key = dev.LoginKey();
    ASSERT_EQ(LoginTable::Shared().BeginLogin(key).claim, LoginClaim::LogIn);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Gate(dev, key, stop_), 13);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(600));

    CHalvexQTV slow(19, "admin", "pw", 443, "10.77.0.2");  // id 19: 1800 ms
    std::atomic<bool> stopped{true};
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Gate(slow, key, stopped), 13);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

TEST_F(LoginGate, AChangedKeyMovesTheObjectsCount) {
    CHalvexQTV a(20, "admin", "pw", 443, "10.77.0.3");
    CHalvexQTV b(21, "admin", "pw", 443, "10.77.0.3");
    const std::string oldKey = a.LoginKey();
    ASSERT_EQ(Entry(oldKey).refCount, 2);
    const std::string newKey = MakeLoginKey("admin", "pw", 4, 443, "");  // as if a's address changed
    EXPECT_EQ(Gate(a, newKey, stop_), -1);
    EXPECT_EQ(Entry(oldKey).refCount, 1);
    EXPECT_EQ(Entry(newKey).refCount, 1);
    EXPECT_EQ(Entry(newKey).state, LoginState::Connecting);
    EXPECT_EQ(Entry(oldKey).state, LoginState::LoggedOut);
}

}  // namespace
