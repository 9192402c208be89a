// The process-wide login table and its keys.
#include <gtest/gtest.h>

#include "driver/halvex_models.h"
#include "driver/login_table.h"

namespace {

TEST(LoginKey, FieldsCannotRunIntoEachOther) {
    EXPECT_NE(MakeLoginKey("ab", "c", 1, 443, ""), MakeLoginKey("a", "bc", 1, 443, ""));
    EXPECT_NE(MakeLoginKey("u", "p", 12, 3, ""), MakeLoginKey("u", "p", 1, 23, ""));
    EXPECT_EQ(MakeLoginKey("u", "p", 1, 443, "x"), MakeLoginKey("u", "p", 1, 443, "x"));
    const std::string key = MakeLoginKey("user", "hunter2", 1, 443, "");
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find("hunter2"), std::string::npos);
}

size_t RefCount(const std::string& key) {
    const std::optional<LoginEntry> entry = LoginTable::Shared().Find(key);
    return entry ? static_cast<size_t>(entry->refCount) : 0;
}

TEST(LoginTable, DevicesOfOneLoginShareOneEntry) {
    auto* a = new CHalvexQTV(1, "admin", "pw", 443, "10.9.8.7");
    auto* b = new CHalvexAnalytic(2, "admin", "pw", 443, "10.9.8.7");
    auto* other = new CHalvexQTV(3, "admin", "pw2", 443, "10.9.8.7");
    const std::string key = a->LoginKey();
    EXPECT_EQ(key, b->LoginKey());
    EXPECT_NE(key, other->LoginKey());
    EXPECT_EQ(RefCount(key), 2u);
    delete a;
    EXPECT_EQ(RefCount(key), 1u);
    delete b;
    EXPECT_EQ(RefCount(key), 0u);
    delete other;
}

TEST(DriverObjects, ConstructionSettings) {
    CHalvexCamera q7(1, "admin:localAuth", "pw", 443, "10.0.0.1");
    EXPECT_STREQ(q7.m_user, "admin");
    EXPECT_EQ(q7.userSuffix, "localAuth");
    EXPECT_FALSE(q7.m_motionThreadEnabled);
    EXPECT_FALSE(q7.m_importSupported);
    EXPECT_EQ(q7.ForceKeyFrame(0), 3);

    CHalvexAnalyticEnc enc(2, "admin:zrq.example:8080", "pw", 443, "10.0.0.1");
    EXPECT_EQ(enc.userSuffix, "zrq.example:8080");
    EXPECT_TRUE(enc.m_motionThreadEnabled);
    EXPECT_TRUE(enc.m_importSupported);
    EXPECT_FALSE(enc.m_alarmExpiry);
    EXPECT_FALSE(enc.m_auxExpiry);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(enc.streams[i].liveSocket.load(), -1);
        EXPECT_FALSE(enc.streams[i].stopRequested.load());
    }
    enc.SetToDisconnect(2);
    enc.SetToDisconnect(9);
    EXPECT_TRUE(enc.streams[2].stopRequested.load());
    EXPECT_EQ(enc.Disconnect(1), 0);
    EXPECT_EQ(enc.IsConnected(7), 0);
}

}  // namespace
