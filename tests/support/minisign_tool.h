#pragma once

// Signing with the real minisign tool, for tests of update verification (POSIX: it runs the tool
// with posix_spawn).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct MinisignKeyPair {
  std::filesystem::path public_key_file;
  std::filesystem::path secret_key_file;

  // The public key as the updater's setting holds it: base64 of the whole .pub file.
  std::string public_key_text() const;
};

// A fresh key pair without a password, written into `folder`.
MinisignKeyPair make_minisign_key(const std::filesystem::path& folder, std::string_view name);

enum class MinisignMode { prehashed, legacy };

// Signs `file` and returns the base64 of the .minisig file, as a manifest carries it.
std::string minisign_sign(const MinisignKeyPair& key, const std::filesystem::path& file,
                          MinisignMode mode, std::string_view trusted_comment = "");

// Runs a program with arguments (no shell), output discarded; its exit status, or -1.
int run_program(const std::vector<std::string>& arguments);

std::string base64_encode(std::string_view bytes);
std::string base64_decode(std::string_view text);
