// People made by sign-up on the local backend, and the fixture that points
// the cloud commands at that backend for the length of one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "backend_fixture.h"
#include "cloud/client/account_requests.h"
#include "pull_support.h"

namespace quenza::cloud::testing {

struct Person {
  std::string email;
  Account account;
};

// A new account under a fresh address that starts with `who`, signed in.
inline Person new_person(const std::string& who) {
  std::string email = who + "-" + unique_suffix() + "@example.com";
  return {email, backend().sign_up(email)};
}

// The cloud commands go to the local backend; after the test nobody is
// signed in and the backend's address is gone again.
class LocalBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUENZA_SUPABASE_URL", backend().url().c_str(), 1);
    setenv("QUENZA_SUPABASE_ANON_KEY", backend().key().c_str(), 1);
  }
  void TearDown() override {
    set_access_token_source({});
    unsetenv("QUENZA_SUPABASE_URL");
    unsetenv("QUENZA_SUPABASE_ANON_KEY");
  }

  // The commands that follow run as `p`.
  static void as(const Person& p) {
    std::string token = p.account.access_token;
    set_access_token_source([token]() -> Result<std::string> { return token; });
  }
};

}  // namespace quenza::cloud::testing
