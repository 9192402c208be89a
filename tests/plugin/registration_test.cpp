// Registration against module resources, including a module that lacks one.
#include <gtest/gtest.h>

#include <atomic>

#include <openssl/crypto.h>

#include <cstring>
#include <thread>

#include "plugin/registration.h"
#include "common/result_codes.h"

using namespace halvex::platform;

namespace {

const unsigned char kDoc[] = "<x/>";

TEST(Registration, StopsAtTheFirstMissingDescription) {
    // Models 0 and 1 are there, model 2 (id 107) is not.
    const ResourceEntry entries[] = {
        {L"XMLFILE", 103, kDoc, 4}, {L"XMLFILE", 105, kDoc, 3}, {L"OTHER", 107, kDoc, 4}, {L"XMLFILE", 109, kDoc, 4}};
    const ResourceTable table{entries, 4};
    ResetCapabilityDescriptions();
    unsigned char first = 0, models = 0;
    RegisterPlugin(&first, &models, &table);
    EXPECT_EQ(first, 20);
    EXPECT_EQ(models, 6);
    const char* text = nullptr;
    int32_t size = 0;
    CapabilityDescription(1, &text, &size);
    EXPECT_EQ(text, reinterpret_cast<const char*>(kDoc));
    EXPECT_EQ(size, 3);
    for (int m = 2; m < 6; ++m) {
        CapabilityDescription(m, &text, &size);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(size, 0);
    }
    ResetCapabilityDescriptions();
}

TEST(Registration, EmbeddedDescriptionsLoad) {
    ResetCapabilityDescriptions();
    unsigned char first = 0, models = 0;
    RegisterPlugin(&first, &models, EmbeddedResources());
    for (int m = 0; m < 6; ++m) {
        const char* text = nullptr;
        int32_t size = 0;
        CapabilityDescription(m, &text, &size);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::strncmp(text, "<?xml", 5), 0);
        EXPECT_GT(size, 1000);
    }
    EXPECT_EQ(TlsLockCount(), CRYPTO_num_locks());
}

TEST(Registration, LockingCallbackLocksAndUnlocks) {
    unsigned char first = 0, models = 0;
    RegisterPlugin(&first, &models, EmbeddedResources());
    ASSERT_GE(TlsLockCount(), 1);
    TlsLockingCallback(CRYPTO_LOCK | CRYPTO_READ, 0, __FILE__, __LINE__);
    // Held: another thread cannot take it until the unlock.
    std::atomic<bool> taken{true};
    std::thread other([&] {
        taken = false;
        TlsLockingCallback(CRYPTO_LOCK, 0, nullptr, 0);
        taken = true;
        TlsLockingCallback(CRYPTO_UNLOCK, 0, nullptr, 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken);
    TlsLockingCallback(CRYPTO_UNLOCK | CRYPTO_READ, 0, __FILE__, __LINE__);
    other.join();
    EXPECT_TRUE(taken);
    TlsLockingCallback(CRYPTO_LOCK, 9999, nullptr, 0);  // out of range: ignored
    EXPECT_NE(TlsThreadIdCallback(), 0u);
}

TEST(ResultCodes, TextsAsTheHostKnowsThem) {
    EXPECT_EQ(ResultText(0), "Succesfull");
    EXPECT_EQ(ResultText(3), "Not Connectd");
    EXPECT_EQ(ResultText(10), "Communication Error with  ZRQ");
    EXPECT_EQ(ResultText(15), "PTZ waiting for a second move");
    EXPECT_EQ(ResultText(16), "");
    EXPECT_EQ(ResultText(-1), "");
    EXPECT_EQ(rc(ResultCode::ConnectAccepted), 20);
}

}  // namespace
