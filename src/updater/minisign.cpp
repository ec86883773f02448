/*
 * Parses minisign public keys and signatures and checks bytes or files against them with
 * libsodium. The parsers check line counts, decoded lengths and algorithm marks before they copy
 * into fixed-size fields. verify_bytes and verify_file compare key ids, hash the content when the
 * signature calls for it, and end in check_signature, which requires both the package signature
 * and the trusted comment's signature to hold. trusted_comment_field only splits text, so the
 * comment has to be verified before its values are relied on.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

namespace quenza::updater {
namespace {

bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure. A failure
  // is remembered and not retried.
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return std::string(s);
}

// Blank lines are dropped and line ends trimmed, so "a\r\n\r\nb" gives "a" and "b". The parsers
// depend on this, as they identify a file by its exact number of lines.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string line = trim(text.substr(0, nl));
    if (!line.empty()) lines.push_back(std::move(line));
    // The last line had no newline, so nothing is left to remove.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (!sodium_ready()) return fail("the signature library could not be initialised");
  std::string clean = trim(text);
  // Four characters decode to three bytes, and the extra 3 covers a remainder: 56 characters get
  // 45 bytes of room for the 42 of a public key. len then cuts the buffer to the real size.
  std::vector<std::uint8_t> out(clean.size() / 4 * 3 + 3);
  std::size_t len = 0;
  // No characters are ignored and no end pointer is given, so a space or line break inside the
  // text, or anything after the Base64, makes decoding fail.
  if (sodium_base642bin(out.data(), out.size(), clean.data(), clean.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return fail("not Base64");
  out.resize(len);
  return out;
}

// A setting or manifest field holds the Base64 of a minisign file; the
// file's own text is accepted as well.
std::string file_text(std::string_view text) {
  // The label contains a space and a colon, which Base64 does not use, so encoded text cannot be
  // mistaken for the file itself.
  if (text.find("untrusted comment:") != std::string_view::npos) return std::string(text);
  auto decoded = base64_decode(text);
  // Undecodable text is passed on unchanged and left for the parser to judge.
  if (!decoded.ok()) return std::string(text);
  return std::string(decoded->begin(), decoded->end());
}

constexpr std::string_view kUntrusted = "untrusted comment:";
// The final space is part of the prefix, so the comment that parse_signature cuts out starts at
// its first signed character.
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  // minisign stores the id little-endian and prints it as a number.
  std::string out;
  // Two hex digits and the terminating zero.
  char buf[3];
  // Runs from the last byte to the first: the bytes 01 02 03 04 05 06 07 08 print as
  // "0807060504030201".
  for (int i = 7; i >= 0; --i) {
    std::snprintf(buf, sizeof buf, "%02X", id[static_cast<std::size_t>(i)]);
    out += buf;
  }
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  auto lines = lines_of(file_text(text));
  std::string key_line;
  if (lines.size() == 2 && lines[0].starts_with(kUntrusted))
    key_line = lines[1];
  else if (lines.size() == 1)
    key_line = lines[0];
  else
    return fail("the update public key is not a minisign public key");
  auto raw = base64_decode(key_line);
  // The 42 bytes are a 2-byte algorithm mark, the 8-byte key id and the 32-byte key. The size is
  // tested first, so the indexing and the copies below stay in range.
  if (!raw.ok() || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return fail("the update public key is not a minisign Ed25519 public key");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  auto lines = lines_of(file_text(text));
  // The four lines are the untrusted comment, the signature, the trusted comment and the signature
  // over that comment.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("the update signature is not a minisign signature file");
  auto raw = base64_decode(lines[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!raw.ok() || raw->size() != 74)
    return fail("the update signature is not a minisign signature: its signature line is malformed");
  Signature sig;
  // "ED" signs a hash of the content and "Ed" the content itself; the verify functions choose what
  // to check by this flag.
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D')
    sig.prehashed = true;
  else if ((*raw)[0] == 'E' && (*raw)[1] == 'd')
    sig.prehashed = false;
  else
    return fail("the update signature uses an unknown signature algorithm");
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  sig.trusted_comment = lines[2].substr(kTrusted.size());
  auto global = base64_decode(lines[3]);
  if (!global.ok() || global->size() != 64)
    return fail("the update signature's trusted comment signature is malformed");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Result<void> verify_trusted_comment(const PublicKey& key, const Signature& sig) {
  if (!sodium_ready()) return fail("the signature library could not be initialised");
  // Tested first so that a wrong key is named as such and not reported as a failed verification.
  if (sig.key_id != key.key_id)
    return fail("the update signature was made with another key (key id " + key_id_text(sig.key_id) +
                ", the built-in pubkey has " + key_id_text(key.key_id) + ")");
  // The signed message is the 64 signature bytes followed by the comment text. This ties the
  // comment to one package signature, so a comment taken from another signature file does not
  // verify.
  std::vector<std::uint8_t> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return fail("the update signature's trusted comment does not verify with the built-in public key");
  return ok();
}

// Fields are separated by spaces or tabs, so a value cannot contain either. In "timestamp:5
// file:app" the name "file" gives "app", while "fil" finds nothing because a colon must follow the
// name directly.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name) {
  std::optional<std::string> found;
  std::size_t at = 0;
  while (at < comment.size()) {
    std::size_t end = comment.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = comment.size();
    std::string_view field = comment.substr(at, end - at);
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':') {
      // A name that occurs twice is ambiguous and gives no value at all.
      if (found) return std::nullopt;
      found = std::string(field.substr(name.size() + 1));
    }
    // May step past the end, which stops the loop. Two separators in a row yield an empty field,
    // which matches nothing.
    at = end + 1;
  }
  return found;
}

namespace {

Result<void> check_signature(const PublicKey& key, const Signature& sig, const std::uint8_t* message,
                             std::size_t size) {
  if (crypto_sign_verify_detached(sig.signature.data(), message, size, key.key.data()) != 0)
    return fail("the update signature does not verify with the built-in public key: the package is not the one that was signed");
  return verify_trusted_comment(key, sig);
}

}  // namespace

Result<void> verify_bytes(const PublicKey& key, const Signature& sig, std::string_view bytes) {
  if (!sodium_ready()) return fail("the signature library could not be initialised");
  // The ids differ, so this call always fails; it is made for its message naming both keys.
  if (sig.key_id != key.key_id) return verify_trusted_comment(key, sig);
  if (!sig.prehashed)
    return check_signature(key, sig, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // Unkeyed and at the maximum length, as minisign's prehashed signatures require; verify_file
  // must use the same settings.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                     bytes.size(), nullptr, 0);
  return check_signature(key, sig, hash.data(), hash.size());
}

Result<void> verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file) {
  if (!sodium_ready()) return fail("the signature library could not be initialised");
  if (sig.key_id != key.key_id) return verify_trusted_comment(key, sig);
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("could not read the downloaded package to verify its signature");
  if (!sig.prehashed) {
    // The detached check needs the message in one piece, so a file signed without prehashing is
    // read into memory whole.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("could not read the downloaded package to verify its signature");
    return check_signature(key, sig, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buf(1 << 20);
  // The last read usually comes up short and sets the fail state, but gcount still counts its
  // bytes, so they are hashed before the loop ends. A file of 2.5 MiB is read as 1, 1 and 0.5 MiB.
  while (in) {
    in.read(buf.data(), std::streamsize(buf.size()));
    if (in.gcount() > 0)
      crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(buf.data()),
                                std::size_t(in.gcount()));
  }
  // End of file also sets the fail state, so only bad() tells a read error from a normal end.
  if (in.bad()) return fail("could not read the downloaded package to verify its signature");
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return check_signature(key, sig, hash.data(), hash.size());
}

}  // namespace quenza::updater
