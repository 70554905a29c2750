#pragma once

// Verification of minisign signatures, read from the format itself.
//
// A public key text is the base64 of a minisign ".pub" file: an untrusted comment line, then a
// base64 line of 42 bytes (algorithm "Ed", 8-byte key id, 32-byte Ed25519 key).
// A signature text is the base64 of a ".minisig" file: an untrusted comment line, a base64 line
// of 74 bytes (algorithm, key id, 64-byte signature), a "trusted comment: " line and a base64
// line of 64 bytes, the global signature over the signature and the trusted comment.
// Algorithm "Ed" signs the data itself; "ED" signs its BLAKE2b-512 hash.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

inline constexpr std::string_view kSignatureVerificationFailed =
    "The signature verification failed";
inline constexpr std::string_view kSignatureKeyMismatch =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kInvalidMinisignEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnexpectedSignatureAlgorithm = "Unexpected signature algorithm";

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The key in a public key text, or one of the texts above.
std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view text);

// Checks that `signature_text` is a valid signature of exactly `data` by `key`, including its
// trusted comment, and gives that comment. Fails with one of the texts above.
std::expected<std::string, std::string> verify_minisign(std::string_view data,
                                                        std::string_view signature_text,
                                                        const MinisignPublicKey& key);

// The same for the bytes of `file`, read in pieces for a prehashed signature (a legacy one signs
// the data itself, which is then read whole). A file that cannot be read fails verification.
std::expected<std::string, std::string> verify_minisign_file(const std::filesystem::path& file,
                                                             std::string_view signature_text,
                                                             const MinisignPublicKey& key);
