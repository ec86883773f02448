#include <cstdlib>

#include <gtest/gtest.h>

#include "cloud/client/cloud_config.h"

namespace quenza::cloud {
namespace {

TEST(CloudConfigValue, AnswersTheBuiltInValueWhateverTheEnvironmentHolds) {
  struct Case {
    const char* env;  // null: unset
  };
  const Case cases[] = {{nullptr}, {""}, {"https://elsewhere.example"}, {"\xff\xfe not utf-8"}};
  for (const auto& c : cases) {
    if (c.env)
      setenv("QUENZA_TEST_CLOUD_SETTING", c.env, 1);
    else
      unsetenv("QUENZA_TEST_CLOUD_SETTING");
    EXPECT_EQ(cloud_config_value("QUENZA_TEST_CLOUD_SETTING", "built-in"), "built-in");
    EXPECT_EQ(cloud_config_value("QUENZA_TEST_CLOUD_SETTING", ""), "");
  }
  unsetenv("QUENZA_TEST_CLOUD_SETTING");
}

TEST(CloudConfigValue, BuiltInSettingsAreUsable) {
  EXPECT_TRUE(supabase_url().starts_with("https://"));
  EXPECT_FALSE(supabase_publishable_key().empty());
}

}  // namespace
}  // namespace quenza::cloud
