// Before registration the library hands out no capability descriptions.
#include <gtest/gtest.h>

#include "tools/testhost/plugin_host.h"

TEST(Unregistered, DescriptionsAreNullUntilRegistration) {
    testhost::PluginLibrary lib(testhost::PluginPath());
    using DescFn = void (*)(const char**, int32_t*);
    const DescFn descs[] = {lib.api().GetXmlDesc_0, lib.api().GetXmlDesc_1, lib.api().GetXmlDesc_2,
                            lib.api().GetXmlDesc_3, lib.api().GetXmlDesc_4, lib.api().GetXmlDesc_5};
    for (DescFn fn : descs) {
        const char* text = "not set";
        int32_t size = -1;
        fn(&text, &size);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(size, 0);
    }
    unsigned char first = 0, models = 0;
    lib.api().registerPlugin(&first, &models);
    const char* text = nullptr;
    int32_t size = 0;
    lib.api().GetXmlDesc_5(&text, &size);
    EXPECT_NE(text, nullptr);
    EXPECT_GT(size, 0);
}
