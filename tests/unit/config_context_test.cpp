/*
 * Holds the application's built-in settings to exact values: the content security policy and the
 * generated context with its identity, main window, updater and icon. The policy is tested alone
 * first and then again as the context carries it, against the same constant. The tests that need a
 * context build a fresh one, so they share no state and can run in any order. The last test takes
 * the route through create_generated_context(), whose result must be checked before the context
 * behind it is used.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <string>

#include "config/content_security_policy.h"
#include "config/generated_context.h"

namespace quenza::config {
namespace {

// The directives are joined by "; " with none after the last, and their order matters because the
// header is compared as text.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' blob: data:; font-src 'self'; connect-src 'self' ipc:; "
    "frame-ancestors 'none'; base-uri 'self'; object-src 'none'; form-action 'none'";

TEST(ContentSecurityPolicy, WritesTheDirectivesInOrderAndAddsScriptHashesToScriptSrcOnly) {
  auto csp = default_content_security_policy();
  EXPECT_EQ(csp.header_value(), kPolicy);

  // The hashes arrive already in single quotes and are appended in the given order after the
  // existing script sources. The style sources must stay as they were.
  std::vector<std::string> hashes{"'sha256-a'", "'sha256-b'"};
  EXPECT_EQ(csp.header_value(hashes),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-a' 'sha256-b'; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; font-src 'self'; "
            "connect-src 'self' ipc:; frame-ancestors 'none'; base-uri 'self'; "
            "object-src 'none'; form-action 'none'");
}

TEST(ContentSecurityPolicy, ScriptHashIsTheQuotedBase64Sha256) {
  // SHA-256 of the empty text and of "abc", known values.
  EXPECT_EQ(script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // The length does not depend on the script: 32 digest bytes are 44 Base64 characters, and
  // "sha256-" adds 7 and the two quotes 2, making 53.
  EXPECT_EQ(script_hash_source("window.x = 1;").size(), 53u);
}

TEST(GeneratedContext, HoldsTheIdentityAndOneHiddenMainWindowThatTheShellDoesNotOpen) {
  auto ctx = build_generated_context();
  EXPECT_EQ(ctx.package.product_name, "Quenza");
  EXPECT_EQ(ctx.package.version, "0.8.15");
  EXPECT_EQ(ctx.package.crate_name, "app");
  EXPECT_EQ(ctx.identifier, "com.quenza.desktop");
  ASSERT_EQ(ctx.windows.size(), 1u);
  const WindowConfig* main = ctx.find_window("main");
  // This must stop the test on failure, because the pointer is followed below. An unknown label
  // gives a null pointer, as the lookup of "other" shows.
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Quenza");
  EXPECT_EQ(main->width, 800.0);
  EXPECT_EQ(main->height, 600.0);
  EXPECT_FALSE(main->create);
  EXPECT_FALSE(main->visible);
  EXPECT_FALSE(main->x.has_value());
  EXPECT_TRUE(main->decorations && main->resizable && main->closable && main->drag_drop_enabled);
  EXPECT_FALSE(main->transparent || main->always_on_top || main->maximized || main->fullscreen);
  EXPECT_EQ(ctx.find_window("other"), nullptr);
  EXPECT_EQ(ctx.csp.header_value(), kPolicy);
  EXPECT_EQ(ctx.build.frontend_dist, "../dist");
  EXPECT_FALSE(ctx.build.dev_url.has_value());
}

TEST(GeneratedContext, UpdaterSettingsNameAnHttpsManifestAndAMinisignKey) {
  auto ctx = build_generated_context();
  EXPECT_TRUE(ctx.updater.active);
  EXPECT_FALSE(ctx.updater.dialog);
  ASSERT_EQ(ctx.updater.endpoints.size(), 1u);
  EXPECT_TRUE(ctx.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(ctx.updater.endpoints[0].ends_with("/releases/latest.json"));
  EXPECT_EQ(ctx.updater.windows_install_mode, "passive");
  ASSERT_EQ(ctx.updater.pubkey.size(), 152u);
  gsize len = 0;
  // The key is wrapped twice: the setting is Base64 of a two-line text, whose second line is
  // Base64 again. The decoded bytes are not NUL-terminated, so the string is made with the
  // returned length, and GLib's buffer is freed afterwards.
  guchar* decoded = g_base64_decode(ctx.updater.pubkey.c_str(), &len);
  std::string text(reinterpret_cast<char*>(decoded), len);
  g_free(decoded);
  EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key: "));
  auto newline = text.find('\n');
  ASSERT_NE(newline, std::string::npos);
  // The key line: "Ed", the 8-byte key id and the 32-byte key, in Base64.
  std::string key_line = text.substr(newline + 1);
  // Exactly one line break is taken off the end, and only after it is known to be there, so that
  // the rest is the bare Base64 line.
  ASSERT_TRUE(key_line.ends_with("\n"));
  key_line.pop_back();
  guchar* key = g_base64_decode(key_line.c_str(), &len);
  // The parts add up to 2 + 8 + 32 = 42 bytes.
  EXPECT_EQ(len, 42u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 2), "Ed");
  g_free(key);
}

TEST(GeneratedContext, WindowIconIsATealRoundedSquareWithAWhiteMarkAndClearCorners) {
  // The icon is taken out by value, because the context it comes from is a temporary that ends
  // with this statement.
  const auto icon = build_generated_context().default_window_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Pixels are stored row by row with four bytes apiece, so (16, 1) starts at byte (1 * 32 + 16) *
  // 4 = 192. The size checks above keep these offsets within the 4096 bytes.
  auto px = [&](int x, int y) { return &icon.rgba[(y * 32 + x) * 4]; };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(px(x, y)[3], 0) << x << "," << y;
  // Edge middle: opaque teal.
  const std::uint8_t* edge = px(16, 1);
  EXPECT_EQ(edge[3], 255);
  EXPECT_EQ(edge[0], 0x27);
  EXPECT_EQ(edge[1], 0x7a);
  EXPECT_EQ(edge[2], 0x7b);
  int white = 0;
  // Only pure, fully opaque white is counted, so blended edge pixels are left out. The wide
  // bounds, 41 to 399 of 1024 pixels, require a visible mark that does not fill the square without
  // fixing its exact shape.
  for (int i = 0; i < 1024; ++i) {
    const std::uint8_t* p = &icon.rgba[i * 4];
    if (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255) ++white;
  }
  EXPECT_GT(white, 40);
  EXPECT_LT(white, 400);
}

TEST(GeneratedContext, IsBuiltOnItsOwnThreadAndHandedBack) {
  auto ctx = create_generated_context();
  ASSERT_TRUE(ctx.ok()) << ctx.message();
  EXPECT_EQ((*ctx)->identifier, "com.quenza.desktop");
  // Assets are looked up with a leading slash, unlike the window's url, which is plain
  // "index.html".
  EXPECT_NE((*ctx)->assets.find("/index.html"), nullptr);
}

}  // namespace
}  // namespace quenza::config
