// Signatures in minisign's format: Ed25519 over the file's bytes ("Ed") or
// over their BLAKE2b-512 hash ("ED", minisign's default), plus the global
// signature over the signature and its trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quenza::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": the signature is over BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it (16 upper-case hex digits).
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

// `text`: the Base64 of a public-key file (comment line and key line), the
// file's text itself, or its key line alone.
Result<PublicKey> parse_public_key(std::string_view text);

// `text`: the Base64 of a .sig file, or the file's text itself.
Result<Signature> parse_signature(std::string_view text);

// Verifies the trusted comment alone: the global signature over the
// signature and the comment, with the key. What a release's signature vouches
// for can be read with this before its package is downloaded; the package
// itself still needs verify_file.
Result<void> verify_trusted_comment(const PublicKey& key, const Signature& sig);

// The value of the field `name` in a trusted comment made of "name:value"
// fields separated by tabs or spaces ("version" gives "0.8.16" for
// "timestamp:1767225600\tfile:quenza-0.8.16\tversion:0.8.16"). None when the
// comment has no such field, or has it more than once: a comment that says
// two things says nothing.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name);

// Verifies the signature and its trusted comment over the bytes of `file`,
// as they are on disk.
Result<void> verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file);

// The same over bytes in memory.
Result<void> verify_bytes(const PublicKey& key, const Signature& sig, std::string_view bytes);

}  // namespace quenza::updater
