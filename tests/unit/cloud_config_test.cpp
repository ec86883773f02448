#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "cloud/client/cloud_config.h"

namespace quenza::cloud {
namespace {

TEST(CloudServiceUrl, HttpsAnywhereAndPlainHttpOnlyForLoopback) {
  struct Case {
    const char* url;
    const char* accepted;  // what it answers, or null when refused
  };
  const Case cases[] = {
      {"https://project.supabase.co", "https://project.supabase.co"},
      {"https://project.supabase.co///", "https://project.supabase.co"},
      {"https://project.example:8443/base", "https://project.example:8443/base"},
      {"http://127.0.0.1:54321", "http://127.0.0.1:54321"},
      {"http://127.8.9.10", "http://127.8.9.10"},
      {"http://[::1]:54321/", "http://[::1]:54321"},
      {"http://localhost:54321", "http://localhost:54321"},
      {"http://LocalHost", "http://LocalHost"},
      {"http://backend.example.com", nullptr},
      {"http://127.0.0.1.evil.example", nullptr},
      {"http://localhost.evil.example", nullptr},
      {"http://10.0.0.1", nullptr},
      {"http://[::2]", nullptr},
      {"ftp://127.0.0.1", nullptr},
      {"", nullptr},
      {"project.supabase.co", nullptr},
      {"https://", nullptr},
      {"https://user:secret@project.example", nullptr},
      {"https://project.example/?next=x", nullptr},
      {"https://project.example/#x", nullptr},
      {"https://project example", nullptr},
  };
  for (const auto& c : cases) {
    auto answer = check_service_url(c.url);
    if (c.accepted) {
      ASSERT_TRUE(answer.ok()) << c.url << ": " << answer.message();
      EXPECT_EQ(*answer, c.accepted) << c.url;
    } else {
      EXPECT_FALSE(answer.ok()) << "accepted: " << c.url;
    }
  }
}

TEST(CloudPublishableKey, OnlyCharactersThatCanTravelInAHeader) {
  EXPECT_TRUE(check_publishable_key("sb_publishable_abcdefghijklmnopqrstuvwxyz01234").ok());
  EXPECT_TRUE(check_publishable_key("eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2ln-_x").ok());
  for (std::string bad : {std::string(), std::string("key with space"), std::string("key\r\nX-Injected: 1"),
                          std::string("k\x7f"), std::string(2049, 'a'), std::string("cl\xc3\xa9")})
    EXPECT_FALSE(check_publishable_key(bad).ok()) << bad;
}

class CloudSettings : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (auto name : {kSupabaseUrlEnv, kSupabaseAnonKeyEnv, kFrontendUrlEnv}) unsetenv(std::string(name).c_str());
  }
};

TEST_F(CloudSettings, AValidVariableOverridesTheBuiltInValue) {
  setenv("QUENZA_SUPABASE_URL", "http://127.0.0.1:54321/", 1);
  setenv("QUENZA_SUPABASE_ANON_KEY", "sb_publishable_local", 1);
  setenv("QUENZA_FRONTEND_URL", "https://web.example//", 1);
  EXPECT_EQ(supabase_url(), "http://127.0.0.1:54321");
  EXPECT_EQ(supabase_publishable_key(), "sb_publishable_local");
  EXPECT_EQ(frontend_base_url(), "https://web.example");
  EXPECT_FALSE(supabase_url_setting().refused_override);
}

TEST_F(CloudSettings, AnInvalidOrUnsetVariableLeavesTheBuiltInValueInForce) {
  const std::string builtin_url(builtin_supabase_url());
  EXPECT_EQ(supabase_url(), check_service_url(builtin_url).ok() ? *check_service_url(builtin_url) : "");
  for (const char* bad : {"", "http://elsewhere.example", "\xff\xfe not utf-8", "javascript:alert(1)"}) {
    setenv("QUENZA_SUPABASE_URL", bad, 1);
    CloudSetting s = supabase_url_setting();
    EXPECT_EQ(s.value, check_service_url(builtin_url).ok() ? *check_service_url(builtin_url) : "") << bad;
    ASSERT_TRUE(s.refused_override) << bad;
    EXPECT_TRUE(s.refused_override->starts_with("QUENZA_SUPABASE_URL is set but not used: ")) << *s.refused_override;
  }
  // The refusal never repeats the key itself.
  setenv("QUENZA_SUPABASE_ANON_KEY", "secret value\n", 1);
  auto key = supabase_publishable_key_setting();
  ASSERT_TRUE(key.refused_override);
  EXPECT_EQ(key.refused_override->find("secret"), std::string::npos);
}

}  // namespace
}  // namespace quenza::cloud
