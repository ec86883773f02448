// The TLS road: a loopback TLS terminator in front of the local backend,
// with a certificate authority made for this test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "backend_fixture.h"
#include "cloud/client/board_fetch.h"

namespace quenza::cloud {
namespace {

namespace fs = std::filesystem;

// A CA and a server certificate for 127.0.0.1 that it signs.
void make_ca(const fs::path& dir, const std::string& name) {
  std::string d = (dir / name).string();
  // With set -e the first openssl call that fails ends the script with a nonzero status, which the
  // assertion below turns into a test failure. The text is wrapped in double quotes for bash -c,
  // so it may hold single quotes but no double quotes.
  std::string script =
      "set -e; cd '" + dir.string() + "';"
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=" + name + " test CA' "
      "-keyout " + name + "-ca.key -out " + name + "-ca.pem 2>/dev/null;"
      "openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout " + name + "-server.key "
      "-out " + name + "-server.csr 2>/dev/null;"
      "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > " + name + "-ext.cnf;"
      "openssl x509 -req -in " + name + "-server.csr -CA " + name + "-ca.pem -CAkey " + name + "-ca.key "
      "-CAcreateserial -days 2 -extfile " + name + "-ext.cnf -out " + name + "-server.pem 2>/dev/null";
  ASSERT_EQ(std::system(("bash -c \"" + script + "\"").c_str()), 0) << d;
}

TEST(CloudTls, TrustsTheTestAuthorityAndRefusesACertificateItDidNotSign) {
  auto& backend = testing::backend();
  // The process id in the name keeps test processes that run at the same time out of each other's
  // keys.
  fs::path dir = fs::temp_directory_path() / ("quenza-tls-" + std::to_string(getpid()));
  fs::create_directories(dir);
  make_ca(dir, "trusted");
  make_ca(dir, "stranger");
  set_extra_trusted_ca_for_tests(dir / "trusted-ca.pem");
  auto account = backend.sign_up("tls@example.com");

  for (std::string name : {"trusted", "stranger"}) {
    SCOPED_TRACE(name);
    testing::Child tls({"python3", std::string(QUENZA_SOURCE_DIR) + "/tests/tools/cloud_fault_proxy.py", "--backend",
                        backend.url(), "--tls-cert", (dir / (name + "-server.pem")).string(), "--tls-key",
                        (dir / (name + "-server.key")).string()},
                       {}, true);
    ASSERT_TRUE(tls.line().starts_with("https://127.0.0.1:")) << tls.line();
    auto client = backend.client(tls.line());
    auto got = fetch_board_data(client, account.access_token, "no-board-here");
    // The board does not exist, so a working connection gives a successful result holding an empty
    // optional. That proves the request passed through TLS and came back with an answer.
    if (name == "trusted") {
      ASSERT_TRUE(got) << fmt_cloud_error(got.error());
      EXPECT_FALSE(got->has_value());
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, CloudErrorKind::Network) << fmt_cloud_error(got.error());
    }
  }
  // The setting outlives this test body, so it is put back before the file it names is deleted.
  set_extra_trusted_ca_for_tests({});
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quenza::cloud
