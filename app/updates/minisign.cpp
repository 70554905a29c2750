#include "updates/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;
constexpr std::size_t kGlobalSignatureBytes = 64;
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

std::unexpected<std::string> fail(std::string_view text) {
  return std::unexpected(std::string(text));
}

bool sodium_ready() {
  // sodium_init is safe to call from several threads and more than once.
  return sodium_init() >= 0;
}

// Strict standard base64 with padding, decoding to exactly `size` bytes when a size is given.
bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text,
                                                       std::optional<std::size_t> size) {
  // libsodium 1.0.18 decodes the byte 0xFF as if it were "/"; only the alphabet itself is base64.
  for (char c : text) {
    if (!is_base64_char(c)) return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  if (size && length != *size) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The lines of a text, split at "\n" with a trailing "\r" removed from each.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> decode_outer_text(std::string_view text) {
  const auto bytes = decode_base64(text, std::nullopt);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view text) {
  if (!sodium_ready()) return fail(kInvalidMinisignEncoding);
  const auto file = decode_outer_text(text);
  if (!file) return fail(kInvalidMinisignEncoding);
  const auto lines = split_lines(*file);
  if (lines.size() < 2) return fail(kInvalidMinisignEncoding);
  const auto key_line = decode_base64(lines[1], kKeyLineBytes);
  if (!key_line) return fail(kInvalidMinisignEncoding);
  if ((*key_line)[0] != 'E' || (*key_line)[1] != 'd') return fail(kUnexpectedSignatureAlgorithm);
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), key_line->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), key_line->data() + 10, key.key.size());
  return key;
}

std::expected<void, std::string> verify_minisign(std::string_view data,
                                                 std::string_view signature_text,
                                                 const MinisignPublicKey& key) {
  if (!sodium_ready()) return fail(kSignatureVerificationFailed);
  const auto file = decode_outer_text(signature_text);
  if (!file) return fail(kInvalidMinisignEncoding);
  const auto lines = split_lines(*file);
  if (lines.size() < 4) return fail(kInvalidMinisignEncoding);
  const auto signature_line = decode_base64(lines[1], kSignatureLineBytes);
  if (!signature_line) return fail(kInvalidMinisignEncoding);
  const auto global_signature = decode_base64(lines[3], kGlobalSignatureBytes);
  if (!global_signature) return fail(kInvalidMinisignEncoding);
  if (!lines[2].starts_with(kTrustedCommentPrefix)) return fail(kInvalidMinisignEncoding);
  const std::string_view trusted_comment = lines[2].substr(kTrustedCommentPrefix.size());

  const std::uint8_t* algorithm = signature_line->data();
  bool prehashed = false;
  if (algorithm[0] == 'E' && algorithm[1] == 'd') {
    prehashed = false;
  } else if (algorithm[0] == 'E' && algorithm[1] == 'D') {
    prehashed = true;
  } else {
    return fail(kUnexpectedSignatureAlgorithm);
  }
  if (std::memcmp(signature_line->data() + 2, key.key_id.data(), key.key_id.size()) != 0) {
    return fail(kSignatureKeyMismatch);
  }
  const std::uint8_t* signature = signature_line->data() + 10;

  static_assert(crypto_generichash_BYTES_MAX == 64, "minisign prehashes with BLAKE2b-512");
  int verified = -1;
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    verified = crypto_sign_verify_detached(signature, hash.data(), hash.size(), key.key.data());
  } else {
    verified =
        crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()),
                                    data.size(), key.key.data());
  }
  if (verified != 0) return fail(kSignatureVerificationFailed);

  // The global signature binds the trusted comment to this signature.
  std::vector<std::uint8_t> signed_comment(signature, signature + 64);
  signed_comment.insert(signed_comment.end(), trusted_comment.begin(), trusted_comment.end());
  if (crypto_sign_verify_detached(global_signature->data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail(kSignatureVerificationFailed);
  }
  return {};
}
