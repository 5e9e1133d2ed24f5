#include <gtest/gtest.h>

#include "platform/online/OnlineService.h"

namespace kyv::online {
namespace {

TEST(OnlineService, AnEmptyNameSignsNobodyIn) {
    OnlineService service;
    EXPECT_FALSE(service.StartupAs("/nonexistent", "", 5));
    EXPECT_TRUE(service.IsRunning());
    EXPECT_FALSE(service.HasUser());
    EXPECT_EQ(service.GetUserId(), 0u);
    EXPECT_STREQ(service.GetPersonaName(5), "");
}

} // namespace
} // namespace kyv::online
