/*
 * Decodes minisign keys and signatures and verifies them through libsodium. Both verify functions
 * start with parse_signature, which settles the form, the algorithm and the key id before the data
 * is touched. They then prepare the signed bytes, either the data itself or its hash, and
 * finish_verification makes the two Ed25519 checks. The trusted comment reaches the caller only
 * once both have passed.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace {

// The parts are algorithm, key id, then key or signature. The offsets 2 and 10 used further down
// follow from these sizes and must change with them.
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;
constexpr std::size_t kGlobalSignatureBytes = 64;
// The closing space belongs to the prefix: a line without it is refused, and the comment's text
// starts right after it.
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
  // "=" is let through wherever it stands; the decoder below judges the padding.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text,
                                                       std::optional<std::size_t> size) {
  // libsodium 1.0.18 decodes the byte 0xFF as if it were "/"; only the alphabet itself is base64.
  for (char c : text) {
    if (!is_base64_char(c)) return std::nullopt;
  }
  // Four characters give three bytes, and the extra 3 covers a remainder and empty text. A key
  // line of 56 characters gets 45 bytes of room for its 42.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // The first null means no characters are skipped, so even a trailing newline fails. The second
  // makes the call fail unless the whole text was consumed.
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
  // A final "\n" adds no empty line, so "a\nb\n" gives two, but blank lines in between are kept
  // and count. The results are views into the caller's text.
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
  // Held in a local because the lines are views into it.
  const auto file = decode_outer_text(text);
  if (!file) return fail(kInvalidMinisignEncoding);
  const auto lines = split_lines(*file);
  // The first line only has to exist; its content is not checked, and lines after the second are
  // ignored.
  if (lines.size() < 2) return fail(kInvalidMinisignEncoding);
  const auto key_line = decode_base64(lines[1], kKeyLineBytes);
  if (!key_line) return fail(kInvalidMinisignEncoding);
  // Keys carry "Ed" even when they verify prehashed signatures; "ED" is accepted only in a
  // signature.
  if ((*key_line)[0] != 'E' || (*key_line)[1] != 'd') return fail(kUnexpectedSignatureAlgorithm);
  MinisignPublicKey key;
  // The decoded length is known to be exactly 42, so both copies stay inside the line.
  std::memcpy(key.key_id.data(), key_line->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), key_line->data() + 10, key.key.size());
  return key;
}

namespace {

// A signature file read and checked for form; `signature` points into `signature_line`.
struct ParsedSignature {
  bool prehashed = false;
  // Holds all 74 bytes. signature() works out its pointer on each call, so it stays right after
  // the struct is moved.
  std::vector<std::uint8_t> signature_line;
  std::vector<std::uint8_t> global_signature;
  std::string trusted_comment;

  const std::uint8_t* signature() const { return signature_line.data() + 10; }
};

// Checks form first, then algorithm, then key id, so a key mismatch is reported only for a
// well-formed signature. Nothing is verified cryptographically here.
std::expected<ParsedSignature, std::string> parse_signature(std::string_view signature_text,
                                                            const MinisignPublicKey& key) {
  if (!sodium_ready()) return fail(kSignatureVerificationFailed);
  const auto file = decode_outer_text(signature_text);
  if (!file) return fail(kInvalidMinisignEncoding);
  const auto lines = split_lines(*file);
  if (lines.size() < 4) return fail(kInvalidMinisignEncoding);
  auto signature_line = decode_base64(lines[1], kSignatureLineBytes);
  if (!signature_line) return fail(kInvalidMinisignEncoding);
  auto global_signature = decode_base64(lines[3], kGlobalSignatureBytes);
  if (!global_signature) return fail(kInvalidMinisignEncoding);
  if (!lines[2].starts_with(kTrustedCommentPrefix)) return fail(kInvalidMinisignEncoding);

  ParsedSignature parsed;
  const std::uint8_t* algorithm = signature_line->data();
  if (algorithm[0] == 'E' && algorithm[1] == 'd') {
    parsed.prehashed = false;
  } else if (algorithm[0] == 'E' && algorithm[1] == 'D') {
    parsed.prehashed = true;
  } else {
    return fail(kUnexpectedSignatureAlgorithm);
  }
  // Equal ids prove nothing about the data; this gives a wrong key its own message, and the proof
  // is left to finish_verification.
  if (std::memcmp(signature_line->data() + 2, key.key_id.data(), key.key_id.size()) != 0) {
    return fail(kSignatureKeyMismatch);
  }
  // Copied, as `lines` points into a local text. The prefix and any trailing "\r" are already
  // gone, so "trusted comment: v1" is kept as "v1".
  parsed.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));
  parsed.signature_line = std::move(*signature_line);
  parsed.global_signature = std::move(*global_signature);
  return parsed;
}

// Checks the signature over `signed_bytes` (the data, or its hash for a prehashed signature)
// and the global signature that binds the trusted comment to it.
std::expected<std::string, std::string> finish_verification(ParsedSignature parsed,
                                                            std::string_view signed_bytes,
                                                            const MinisignPublicKey& key) {
  if (crypto_sign_verify_detached(parsed.signature(),
                                  reinterpret_cast<const unsigned char*>(signed_bytes.data()),
                                  signed_bytes.size(), key.key.data()) != 0) {
    return fail(kSignatureVerificationFailed);
  }
  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix: a 10-byte comment gives a 74-byte message.
  std::vector<std::uint8_t> signed_comment(parsed.signature(), parsed.signature() + 64);
  signed_comment.insert(signed_comment.end(), parsed.trusted_comment.begin(),
                        parsed.trusted_comment.end());
  if (crypto_sign_verify_detached(parsed.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail(kSignatureVerificationFailed);
  }
  // The move is needed because a returned member, unlike a whole local, would be copied.
  return std::move(parsed.trusted_comment);
}

static_assert(crypto_generichash_BYTES_MAX == 64, "minisign prehashes with BLAKE2b-512");
using Blake2b512 = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;

// A view of the 64 raw bytes, not of hex text; the hash must outlive it, so callers keep it in a
// local.
std::string_view as_text(const Blake2b512& hash) {
  return {reinterpret_cast<const char*>(hash.data()), hash.size()};
}

}  // namespace

std::expected<std::string, std::string> verify_minisign(std::string_view data,
                                                        std::string_view signature_text,
                                                        const MinisignPublicKey& key) {
  auto parsed = parse_signature(signature_text, key);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->prehashed) return finish_verification(std::move(*parsed), data, key);
  Blake2b512 hash{};
  // The null key of length 0 asks for a plain, unkeyed hash.
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()),
                     data.size(), nullptr, 0);
  return finish_verification(std::move(*parsed), as_text(hash), key);
}

std::expected<std::string, std::string> verify_minisign_file(const std::filesystem::path& file,
                                                             std::string_view signature_text,
                                                             const MinisignPublicKey& key) {
  // Parsed before the file is opened, because the algorithm decides how it is read and a malformed
  // signature needs no reading at all.
  auto parsed = parse_signature(signature_text, key);
  if (!parsed) return std::unexpected(parsed.error());
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(kSignatureVerificationFailed);

  // Filled only for an "Ed" signature, when it grows to the size of the file.
  std::string data;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> piece(1 << 16);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // The last read usually falls short and marks the stream failed, yet its bytes count. A file
    // of 70000 bytes arrives as 65536 and then 4464, so the piece must be used before the loop
    // tests the stream again.
    const auto got = static_cast<std::size_t>(in.gcount());
    if (parsed->prehashed) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()), got);
    } else {
      data.append(piece.data(), got);
    }
  }
  // Tests bad() and not fail(), since reaching the end of the file sets the fail state too.
  if (in.bad()) return fail(kSignatureVerificationFailed);
  if (!parsed->prehashed) return finish_verification(std::move(*parsed), data, key);
  Blake2b512 hash{};
  // The length must match the one given to crypto_generichash_init.
  crypto_generichash_final(&state, hash.data(), hash.size());
  return finish_verification(std::move(*parsed), as_text(hash), key);
}
