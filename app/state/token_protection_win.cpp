#include <windows.h>
// after windows.h
#include <dpapi.h>
#include <sodium.h>

#include "state/token_protection.h"

namespace {

// Marks a protected token in the file; a value without it is a plain token from an older file.
constexpr std::string_view kProtectedPrefix = "dpapi:";

std::string to_base64(const BYTE* bytes, std::size_t size) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string text(sodium_base64_encoded_len(size, variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, variant);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::optional<std::string> from_base64(std::string_view text) {
  std::string bytes(text.size(), '\0');
  std::size_t size = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

std::string protect_token(std::string_view token) {
  DATA_BLOB in{static_cast<DWORD>(token.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(token.data()))};
  DATA_BLOB out{};
  // User scope: only this user on this computer can open it again.
  if (!::CryptProtectData(&in, L"Tolmarin Dezezaviv pairing token", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    // Without DPAPI the file is still the user's own (owner-only, like on Linux): keeping the
    // pairing beats dropping it at every restart.
    return std::string(token);
  }
  std::string stored = std::string(kProtectedPrefix) + to_base64(out.pbData, out.cbData);
  ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return stored;
}

std::optional<std::string> unprotect_token(std::string_view stored) {
  if (!stored.starts_with(kProtectedPrefix)) return std::string(stored);
  auto blob = from_base64(stored.substr(kProtectedPrefix.size()));
  if (!blob) return std::nullopt;
  DATA_BLOB in{static_cast<DWORD>(blob->size()), reinterpret_cast<BYTE*>(blob->data())};
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
    // Another user's or another computer's token: unreadable here, so not paired.
    return std::nullopt;
  }
  std::string token(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return token;
}
