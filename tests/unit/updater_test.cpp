// The updater against a manifest and packages served on 127.0.0.1, signed
// with a key made for the test: what is installed, and what is refused with
// the installed executable left byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "updater/minisign.h"
#include "updater/updater.h"
#include "updater/version.h"
#include "updater_test_support.h"

namespace quenza::updater {
namespace {
namespace fs = std::filesystem;
using testing::Answer;
using testing::TestKey;
using testing::TestServer;

// An unreadable file gives an empty string, which is why SetUp asserts that the installed bytes
// are not empty.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opening truncates an existing file, and the stream closes on return, so the bytes can be read or
// run straight away.
void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Directory iteration has no defined order, so the names are sorted to allow comparison with a
// fixed list. Subfolders are listed as well as files.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The arguments are pasted in without JSON escaping, so they must hold no quotes or backslashes.
// Base64 signatures and the test server's addresses meet that.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
  return R"({"version":")" + version + R"(","notes":"Faster boards","pub_date":"2027-01-05T10:00:00Z",)" +
         R"("platforms":{"linux-x86_64":{"url":")" + url + R"(","signature":")" + signature + R"("}}})";
}

// Tallies download events so that a test can check their number and sizes. The callback from
// sink() points at this object, which must therefore outlive the download.
struct Events {
  std::optional<std::uint64_t> content_length;
  int started = 0, finished = 0;
  std::uint64_t progress_total = 0;
  DownloadEvents sink() {
    return [this](const DownloadEvent& e) {
      // The comma joins both actions under the one condition: the start is counted and its length
      // stored together.
      if (e.kind == DownloadEvent::Started) ++started, content_length = e.content_length;
      if (e.kind == DownloadEvent::Progress) progress_total += e.chunk_length;
      if (e.kind == DownloadEvent::Finished) ++finished;
    };
  }
};

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quenza-updater-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    installed_ = read_file("/bin/true");
    package_ = read_file("/bin/false");
    ASSERT_FALSE(installed_.empty());
    // If both programs were identical, an install could not be told from a refusal, and the tests
    // would prove nothing.
    ASSERT_NE(installed_, package_);
    write_file(exe(), installed_);
    // write_file gives no execute permission, so it is set here to make the seeded file resemble
    // an installed program.
    fs::permissions(exe(), fs::perms(0755));
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path exe() const { return dir_ / "quenza"; }

  UpdaterConfig config(const std::string& pubkey) const {
    UpdaterConfig c;
    c.endpoint = server_.url("/releases/latest.json");
    c.pubkey = pubkey;
    c.current_version = "0.8.15";
    c.executable = exe();
    // One second without data counts as a stall, so the cases with a silent server finish quickly.
    c.manifest_limits.stall_timeout = std::chrono::milliseconds(1000);
    c.package_limits.stall_timeout = std::chrono::milliseconds(1000);
    return c;
  }

  // Version, signature and package are set independently, so a test can make them disagree. The
  // package path stays the same whatever version is named.
  void serve(const std::string& version, const std::string& signature, Answer package) {
    server_.set("/releases/latest.json", {200, manifest(version, server_.url("/quenza-0.9.0"), signature)});
    server_.set("/quenza-0.9.0", std::move(package));
  }

  // The folder must hold exactly the one executable, so an extra folder fails this as surely as a
  // leftover download. Tests that create files of their own in dir_ must remove them first.
  void expect_installed_unchanged() {
    EXPECT_EQ(read_file(exe()), installed_) << "the installed executable changed";
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"quenza"}) << "a temporary file was left behind";
  }

  fs::path dir_;
  std::string installed_, package_;
  TestKey key_;
  mutable TestServer server_;
};

TEST_F(UpdaterTest, ANewerSignedReleaseIsFoundDownloadedWithProgressVerifiedAndInstalled) {
  // Signing without options writes version 0.9.0 into the trusted comment, which matches the
  // version offered here.
  serve("0.9.0", key_.sign(package_), {200, package_});
  Updater updater(config(key_.public_key_setting()));

  auto found = updater.check();
  ASSERT_TRUE(found.ok()) << found.message();
  // The check has three outcomes: a failure, success with no update, and success with one. Hence
  // the two assertions and the double dereference below.
  ASSERT_TRUE(found->has_value());
  const UpdateInfo& info = **found;
  EXPECT_EQ(info.version, "0.9.0");
  EXPECT_EQ(info.current_version, "0.8.15");
  EXPECT_EQ(info.body, "Faster boards");
  EXPECT_EQ(info.date, "2027-01-05T10:00:00Z");
  EXPECT_TRUE(info.installable);

  Events events;
  auto installed = updater.download_and_install(info, events.sink());
  ASSERT_TRUE(installed.ok()) << installed.message();
  EXPECT_EQ(events.started, 1);
  EXPECT_EQ(events.content_length, package_.size());
  EXPECT_EQ(events.progress_total, package_.size());
  EXPECT_EQ(events.finished, 1);
  EXPECT_EQ(read_file(exe()), package_);
  // The replacement must be executable as well as have the right bytes, or the program could not
  // start after the update.
  EXPECT_TRUE((fs::status(exe()).permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"quenza"});
}

TEST_F(UpdaterTest, LegacyUnhashedSignaturesAreAcceptedToo) {
  // The older minisign form signs the file's bytes directly instead of their hash.
  serve("0.9.0", key_.sign(package_, {.prehashed = false}), {200, package_});
  Updater updater(config(key_.public_key_setting()));
  auto found = updater.check();
  ASSERT_TRUE(found.ok() && found->has_value());
  // An empty event callback is accepted: progress reporting is optional.
  auto installed = updater.download_and_install(**found, {});
  ASSERT_TRUE(installed.ok()) << installed.message();
  EXPECT_EQ(read_file(exe()), package_);
}

TEST_F(UpdaterTest, SeparateDownloadThenInstall) {
  serve("0.9.0", key_.sign(package_), {200, package_});
  Updater updater(config(key_.public_key_setting()));
  auto found = updater.check();
  ASSERT_TRUE(found.ok() && found->has_value());
  auto downloaded = updater.download(**found, {});
  ASSERT_TRUE(downloaded.ok()) << downloaded.message();
  EXPECT_EQ(read_file(exe()), installed_) << "a download alone installs nothing";
  // The downloaded package is moved into install, so it cannot be used again afterwards.
  ASSERT_TRUE(updater.install(std::move(*downloaded)).ok());
  EXPECT_EQ(read_file(exe()), package_);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"quenza"});
}

// Each case: what the server offers, and the words the refusal must carry.
struct Refusal {
  const char* name;
  std::function<void(UpdaterTest&, TestServer&, const TestKey&, const std::string& package)> serve;
  const char* message;  // empty: the check answers "no update"
  bool at_check = false;
};

TEST_F(UpdaterTest, RefusalsLeaveTheInstalledExecutableAsItWas) {
  // A second key pair, whose public half the updater is never given.
  TestKey other;
  const std::string pkg = package_;
  const std::string manifest_url = "/releases/latest.json";
  // Offers 0.9.0 in a well-formed manifest, so check() succeeds and the fault in signature or
  // package comes to light during download_and_install.
  auto offer = [this](TestServer& s, std::string signature, Answer package) {
    s.set("/releases/latest.json", {200, manifest("0.9.0", s.url("/quenza-0.9.0"), signature)});
    s.set("/quenza-0.9.0", std::move(package));
  };
  std::vector<Refusal> cases = {
      {"a signature over other bytes",
       [&](UpdaterTest&, TestServer& s, const TestKey& k, const std::string& p) {
         // The signature covers one byte more than the package that is served.
         offer(s, k.sign(p + "x"), {200, p});
       },
       "signature does not verify"},
      {"a signature by another key",
       [&](UpdaterTest&, TestServer& s, const TestKey&, const std::string& p) { offer(s, other.sign(p), {200, p}); },
       "another key"},
      {"a trusted comment changed after signing",
       [&](UpdaterTest&, TestServer& s, const TestKey& k, const std::string& p) {
         // The signature over the package still fits; only the one that covers the trusted comment
         // fails. The replaced comment names no version, yet the error is about verification, so
         // the comment is verified before its version is read.
         offer(s, k.sign(p, {.comment_in_file = "timestamp:1\tfile:quenza-0.9.0"}), {200, p});
       },
       "trusted comment does not verify"},
      {"a signature field that is no signature",
       [&](UpdaterTest&, TestServer& s, const TestKey&, const std::string& p) { offer(s, "bm90IGEgc2ln", {200, p}); },
       "not a minisign signature"},
      {"a truncated download",
       [&](UpdaterTest&, TestServer& s, const TestKey& k, const std::string& p) {
         // The reply breaks off after half of the package.
         offer(s, k.sign(p), {200, p, p.size() / 2});
       },
       "Update download failed"},
      {"a server that stalls mid-download",
       [&](UpdaterTest&, TestServer& s, const TestKey& k, const std::string& p) {
         // Sends a third of the package and then holds the connection open, so the stall timeout
         // has to end the download.
         offer(s, k.sign(p), {200, p, p.size() / 3, true});
       },
       "stopped sending"},
      {"a package that is no executable",
       [&](UpdaterTest&, TestServer& s, const TestKey& k, const std::string&) {
         // The script is correctly signed, so the refusal rests on the content not being a Linux
         // executable and not on the signature.
         offer(s, k.sign("#!/bin/sh\necho hi\n"), {200, "#!/bin/sh\necho hi\n"});
       },
       "not a Linux executable"},
      {"a package the server refuses",
       [&](UpdaterTest&, TestServer& s, const TestKey& k, const std::string& p) { offer(s, k.sign(p), {404, "gone"}); },
       "HTTP 404"},
      {"a manifest that is not JSON",
       [&](UpdaterTest&, TestServer& s, const TestKey&, const std::string&) {
         // A status of 200 with a web page as its body: success at the HTTP level does not make it
         // a manifest.
         s.set("/releases/latest.json", {200, "<html>Sign in to the hotel wifi</html>"});
       },
       "not valid JSON", true},
      {"a manifest without this platform",
       [&](UpdaterTest&, TestServer& s, const TestKey&, const std::string&) {
         s.set("/releases/latest.json", {200, R"({"version":"0.9.0","platforms":{"windows-x86_64":{}}})"});
       },
       "no package for linux-x86_64", true},
      {"a manifest with a version that is no version",
       [&](UpdaterTest&, TestServer& s, const TestKey& k, const std::string& p) {
         s.set("/releases/latest.json", {200, manifest("latest", s.url("/p"), k.sign(p))});
       },
       "is not a version number", true},
      {"a manifest server that stalls",
       [&](UpdaterTest&, TestServer& s, const TestKey&, const std::string&) {
         // Five bytes arrive and then nothing. The stall is reported as a failed request, not as
         // broken JSON.
         s.set("/releases/latest.json", {200, "{\"version\":", 5, true});
       },
       "error sending request", true},
      {"a manifest that names an older version",
       [&](UpdaterTest&, TestServer& s, const TestKey& k, const std::string& p) {
         // An older version is no error: the check succeeds and offers nothing, as the empty
         // message states.
         s.set("/releases/latest.json", {200, manifest("0.8.14", s.url("/p"), k.sign(p))});
       },
       "", true},
      {"a manifest that names the running version",
       [&](UpdaterTest&, TestServer& s, const TestKey& k, const std::string& p) {
         s.set("/releases/latest.json", {200, manifest("0.8.15", s.url("/p"), k.sign(p))});
       },
       "", true},
      {"a manifest that names a pre-release of the running version",
       [&](UpdaterTest&, TestServer& s, const TestKey& k, const std::string& p) {
         // A pre-release ranks below its release, so 0.8.15-rc.1 is older than the running 0.8.15.
         s.set("/releases/latest.json", {200, manifest("0.8.15-rc.1", s.url("/p"), k.sign(p))});
       },
       "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so no answer set by an earlier case can be served in a later
    // one.
    TestServer server;
    c.serve(*this, server, key_, pkg);
    auto cfg = config(key_.public_key_setting());
    // config() points at the fixture's server, so the endpoint is replaced with this case's own.
    cfg.endpoint = server.url(manifest_url);
    Updater updater(cfg);
    auto found = updater.check();
    if (c.at_check) {
      if (std::string(c.message).empty()) {
        ASSERT_TRUE(found.ok()) << found.message();
        EXPECT_FALSE(found->has_value()) << "an update was offered";
      } else {
        ASSERT_FALSE(found.ok());
        EXPECT_NE(found.message().find(c.message), std::string::npos) << found.message();
      }
    } else {
      ASSERT_TRUE(found.ok()) << found.message();
      ASSERT_TRUE(found->has_value());
      auto installed = updater.download_and_install(**found, {});
      ASSERT_FALSE(installed.ok()) << "installed";
      EXPECT_NE(installed.message().find(c.message), std::string::npos) << installed.message();
    }
    // The cases share one installed executable, so this runs after each of them; a change is then
    // reported under the case that made it.
    expect_installed_unchanged();
  }
}

// The version a package was signed as, in its signature's trusted comment,
// is what counts, not the manifest's: a properly signed older package that a
// manifest offers as new is refused before it is downloaded, and so is any
// signature whose comment does not name the offered version.
TEST_F(UpdaterTest, ThePackageMustBeSignedAsTheOfferedVersionAndNewerThanTheRunningOne) {
  struct Case {
    const char* name;
    std::string comment;
    const char* message;
  };
  // The signed version must equal the offered one: 0.9.1 is refused although it is newer than both
  // 0.8.15 and 0.9.0. Two version fields count as none, even when the first matches, and the field
  // name must match in full, so "versions:" does not count as "version:".
  const std::vector<Case> cases = {
      {"an older release signed as what it is", "timestamp:1767225600\tfile:quenza-0.8.10\tversion:0.8.10",
       "signed as version 0.8.10, but the release names 0.9.0"},
      {"the running release", "timestamp:1767225600\tfile:quenza-0.8.15\tversion:0.8.15",
       "signed as version 0.8.15, but the release names 0.9.0"},
      {"a newer release than the one offered", "file:quenza-0.9.1\tversion:0.9.1",
       "signed as version 0.9.1, but the release names 0.9.0"},
      {"a signature of the old form, without a version", "timestamp:1767225600\tfile:quenza\thashed",
       "names no version"},
      {"a comment that names two versions", "version:0.9.0\tversion:0.8.10", "names no version"},
      {"a version that is no version", "file:quenza\tversion:latest", "not a version number"},
      {"a version that only a prefix matches", "file:quenza\tversions:0.9.0", "names no version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    // The signature is genuine for this package and key, and only its comment varies, so the
    // refusal can come from nothing but the version named there.
    server.set("/releases/latest.json",
               {200, manifest("0.9.0", server.url("/quenza-0.9.0"), key_.sign(package_, {.trusted_comment = c.comment}))});
    server.set("/quenza-0.9.0", {200, package_});
    auto cfg = config(key_.public_key_setting());
    cfg.endpoint = server.url("/releases/latest.json");
    Updater updater(cfg);
    auto found = updater.check();
    ASSERT_TRUE(found.ok() && found->has_value()) << found.message();
    auto installed = updater.download_and_install(**found, {});
    ASSERT_FALSE(installed.ok()) << "installed";
    EXPECT_NE(installed.message().find(c.message), std::string::npos) << installed.message();
    EXPECT_TRUE(installed.message().starts_with("Update refused: ")) << installed.message();
    // The comment travels with the signature in the manifest, so the version can be judged without
    // fetching the package.
    EXPECT_EQ(server.requests("/quenza-0.9.0"), 0) << "a package that cannot be installed is not downloaded";
    expect_installed_unchanged();
  }
}

// Installing checks the signed version once more against the running one,
// whatever the update it is handed says: the step that replaces the program
// does not rely on the check before it.
TEST_F(UpdaterTest, InstallRefusesAPackageNotNewerThanTheRunningVersionWhateverItIsTold) {
  serve("0.9.0", key_.sign(package_), {200, package_});
  Updater updater(config(key_.public_key_setting()));
  auto found = updater.check();
  ASSERT_TRUE(found.ok() && found->has_value()) << found.message();
  auto downloaded = updater.download(**found, {});
  ASSERT_TRUE(downloaded.ok()) << downloaded.message();

  // The same package handed to an updater that already runs 0.9.0, and to
  // one told that the package is another version than it was signed as.
  auto running_it = config(key_.public_key_setting());
  // The package is signed as 0.9.0 and offered as 0.9.0, so those two agree. Only the comparison
  // with the running version can refuse it.
  running_it.current_version = "0.9.0";
  auto refused = Updater(running_it).install(std::move(*downloaded));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("not newer than the running 0.9.0"), std::string::npos) << refused.message();
  expect_installed_unchanged();

  // The first download was moved into the refused install, so a second one is needed for the next
  // attempt.
  auto again = updater.download(**found, {});
  ASSERT_TRUE(again.ok()) << again.message();
  // 1.0.0 is newer than the running 0.8.15, so this edit tests the other rule: the version given
  // must be the one that was signed.
  again->info.version = "1.0.0";
  refused = updater.install(std::move(*again));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("signed as version 0.9.0, but the release names 1.0.0"), std::string::npos)
      << refused.message();
  expect_installed_unchanged();
}

// Signed by the minisign program itself, as a release is: the version beside
// the file name in the trusted comment given with -t.
TEST_F(UpdaterTest, AReleaseSignedByMinisignWithItsVersionInstallsAndAnOlderOneDoesNot) {
  // The work folder lies inside dir_ and is removed after signing, because
  // expect_installed_unchanged accepts nothing there but the executable.
  const fs::path work = dir_ / "signing";
  fs::create_directories(work);
  // The command's output is discarded, so a failure is reported with the command text. The
  // assertion leaves this lambda, not the whole test.
  auto run = [](const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  };
  // -W makes a key without a password, so neither this call nor the signing waits for input.
  run("minisign -G -W -f -p '" + (work / "k.pub").string() + "' -s '" + (work / "k.key").string() + "'");
  write_file(work / "quenza-0.9.0", package_);
  // Both signatures go to the same .minisig file, so each is read into a string before the next
  // call overwrites it.
  auto sign = [&](const std::string& comment) {
    run("minisign -S -s '" + (work / "k.key").string() + "' -m '" + (work / "quenza-0.9.0").string() + "' -t '" +
        comment + "'");
    return testing::base64(read_file(work / "quenza-0.9.0.minisig"));
  };
  // The updater takes the key as base64 of the whole key file, comment line included, and
  // signatures in the same way.
  const std::string pubkey = testing::base64(read_file(work / "k.pub"));
  const std::string older = sign("file:quenza-0.8.10	version:0.8.10");
  const std::string current = sign("file:quenza-0.9.0	version:0.9.0");
  fs::remove_all(work);

  // Both halves of the test serve the same package under the same key; only the version in the
  // signed comment differs.
  serve("0.9.0", older, {200, package_});
  Updater updater(config(pubkey));
  auto found = updater.check();
  ASSERT_TRUE(found.ok() && found->has_value()) << found.message();
  auto refused = updater.download_and_install(**found, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("signed as version 0.8.10"), std::string::npos) << refused.message();
  expect_installed_unchanged();

  serve("0.9.0", current, {200, package_});
  // The update found earlier carries the older signature, so the manifest has to be checked again
  // after the server's answer changes.
  found = updater.check();
  ASSERT_TRUE(found.ok() && found->has_value()) << found.message();
  auto installed = updater.download_and_install(**found, {});
  ASSERT_TRUE(installed.ok()) << installed.message();
  EXPECT_EQ(read_file(exe()), package_);
}

TEST_F(UpdaterTest, AFolderThatCannotBeWrittenStillReportsTheUpdateButDoesNotInstallIt) {
  serve("0.9.0", key_.sign(package_), {200, package_});
  // Not even root may create files in /proc: as a system package's folder
  // is to its user.
  auto cfg = config(key_.public_key_setting());
  cfg.executable = "/proc/self/quenza";
  Updater updater(cfg);
  auto found = updater.check();
  ASSERT_TRUE(found.ok()) << found.message();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.9.0");
  // The blocked folder does not make the check fail: the user can still learn of the new version,
  // and install_blocker names the folder that stands in the way.
  EXPECT_FALSE((*found)->installable);
  EXPECT_NE((*found)->install_blocker.find("/proc/self"), std::string::npos) << (*found)->install_blocker;
  auto installed = updater.download_and_install(**found, {});
  // The caller goes ahead despite installable being false, and the updater must still refuse by
  // itself.
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.message().find("package manager"), std::string::npos) << installed.message();
  EXPECT_EQ(server_.requests("/quenza-0.9.0"), 0) << "nothing is downloaded that cannot be installed";
}

TEST_F(UpdaterTest, AnUnreachableEndpointIsANetworkFailure) {
  auto cfg = config(key_.public_key_setting());
  {
    // The server is destroyed at the end of this scope, which leaves a well-formed loopback
    // address with nothing listening behind it.
    TestServer gone;
    cfg.endpoint = gone.url("/releases/latest.json");
  }
  auto found = Updater(cfg).check();
  ASSERT_FALSE(found.ok());
  EXPECT_TRUE(found.message().starts_with("error sending request")) << found.message();
}

TEST_F(UpdaterTest, OnlyHttpsOrLoopbackAddressesAreFetched) {
  // Three ways to fail: plain http to another host, a loopback host with another scheme, and a
  // local file. Plain http to loopback is allowed, and the other tests here depend on it.
  for (const char* url : {"http://example.com/latest.json", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
    auto cfg = config(key_.public_key_setting());
    cfg.endpoint = url;
    auto found = Updater(cfg).check();
    ASSERT_FALSE(found.ok()) << url;
    EXPECT_NE(found.message().find("https"), std::string::npos) << found.message();
  }
  // A manifest may not point the package download at plain http elsewhere.
  server_.set("/releases/latest.json", {200, manifest("0.9.0", "http://example.com/q", key_.sign(package_))});
  // The manifest itself is fetched from loopback without trouble. The package address inside it is
  // refused already by check(), before a download is attempted.
  auto found = Updater(config(key_.public_key_setting())).check();
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.message().find("https"), std::string::npos) << found.message();
}

TEST_F(UpdaterTest, LeftoversOfInterruptedUpdatesGoWhileALiveUpdatersFileStays) {
  // The number after "update" in the file name is a process id. This one lies above the highest id
  // Linux can assign, so it cannot belong to a running process.
  write_file(dir_ / ".quenza.update.999999999.0", "half");  // no such process
  // Process 1 exists on a running Linux system, so this file counts as in use and must stay.
  write_file(dir_ / ".quenza.update.1.0", "of a running process");
  write_file(dir_ / ".quenza.other", "not ours");
  // The result is the number of files removed: one, since the other two names are kept.
  EXPECT_EQ(remove_stale_update_files(exe()), 1u);
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{".quenza.other", ".quenza.update.1.0", "quenza"}));
}

TEST(UpdaterVersions, SemanticVersionPrecedence) {
  // The order is the exact result expected of compare_versions(a, b): -1 when a is older, 0 when
  // they rank equal.
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"0.8.15", "0.8.16", -1},  {"0.8.15", "0.9.0", -1},       {"0.8.15", "1.0.0", -1},
      {"0.8.9", "0.8.15", -1},   {"v0.8.15", "0.8.15", 0},      {"0.8.15+build.7", "0.8.15", 0},
      {"0.9.0-rc.1", "0.9.0", -1}, {"0.9.0-alpha", "0.9.0-alpha.1", -1}, {"0.9.0-alpha.2", "0.9.0-alpha.10", -1},
      {"0.9.0-1", "0.9.0-alpha", -1},
  };
  // The cases cover these rules: numbers compare by value, so 9 is below 15 and alpha.2 below
  // alpha.10; a leading v and build data do not count; a pre-release is below its release; with
  // equal beginnings the shorter pre-release is lower; a numeric part is below a word.
  for (const auto& c : cases) {
    auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare_versions(*a, *b), c.order) << c.a << " vs " << c.b;
    // The swapped comparison must give the opposite sign, which catches a function that is right
    // in one direction only.
    EXPECT_EQ(compare_versions(*b, *a), -c.order) << c.b << " vs " << c.a;
  }
  // Refused are an empty text, two or four numbers instead of three, a leading zero, a letter in
  // place of a number, an empty pre-release after the dash, and a bare word.
  for (const char* bad : {"", "0.8", "0.8.15.1", "01.8.15", "0.8.x", "0.8.15-", "latest"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(UpdaterSignatures, ReadsKeysAndSignaturesInMinisignsFormat) {
  TestKey key;
  auto parsed = parse_public_key(key.public_key_setting());
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  // The id read from the key file must match the one the test key reports, so errors can name the
  // right key.
  EXPECT_EQ(key_id_text(parsed->key_id), key.key_id_hex());
  // The built-in default is a minisign key file too.
  auto builtin = parse_public_key(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEQ1NTU3MTg0NEM2MTU2OUMKUldTY1ZtRk1oSEZWMVlXV3pTNVpOR05I"
      "L3RDcEp3eTNCSFBJNWpWU2hhelA1eFR3ZVgxQ1JqOUkK");
  ASSERT_TRUE(builtin.ok()) << builtin.message();
  EXPECT_EQ(key_id_text(builtin->key_id), "D55571844C61569C");
  // The last text has the shape of a key file, but its key line is too short to hold a key.
  for (const char* bad : {"", "bm90IGEga2V5", "untrusted comment: x\nAAAA\n"})
    EXPECT_FALSE(parse_public_key(bad).ok()) << bad;

  auto sig = parse_signature(key.sign("abc"));
  ASSERT_TRUE(sig.ok()) << sig.message();
  // These two fields are what signing writes when no comment is given; the install tests rely on
  // the version among them.
  EXPECT_EQ(trusted_comment_field(sig->trusted_comment, "version"), "0.9.0");
  EXPECT_EQ(trusted_comment_field(sig->trusted_comment, "file"), "quenza-0.9.0");
  // The version number stands there as a bare word, but without a "version:" field there is
  // nothing to return.
  EXPECT_EQ(trusted_comment_field("quenza 0.9.0 linux-x86_64", "version"), std::nullopt);
  // A space separates fields as well as a tab does.
  EXPECT_EQ(trusted_comment_field("file:a version:1.0.0", "version"), "1.0.0");
  EXPECT_TRUE(verify_bytes(*parsed, *sig, "abc").ok());
  // One changed letter is enough to fail, and so is the right text under a key that did not sign
  // it.
  EXPECT_FALSE(verify_bytes(*parsed, *sig, "abd").ok());
  EXPECT_FALSE(verify_bytes(*builtin, *sig, "abc").ok());
}

}  // namespace
}  // namespace quenza::updater
