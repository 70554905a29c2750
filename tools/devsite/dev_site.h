#pragma once

// The stand-in site's own state and its side of the program's one endpoint: pairing codes it
// issues, the tokens it handed out, and the last upload it received. Safe to use from the
// server's worker threads at once.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "saved_variable.h"

// The "error" text of a 401: the token is not one this site handed out, or it was revoked.
inline constexpr const char* kUnknownTokenMessage =
    "This app is no longer linked to your account. Pair it again from the website's Settings page.";

struct ApiReply {
  int status = 200;
  Json body;
};

struct Upload {
  std::uint64_t received_at = 0;  // seconds since 1970
  std::size_t bytes = 0;
  std::string lua;
  std::vector<Character> characters;
};

// One exchange on the endpoint, as the site's log shows it.
struct Exchange {
  std::string action;  // "claim", "upload", "hello", or what the request named
  int status = 0;
  std::string summary;
};

class DevSite {
 public:
  using Log = std::function<void(const Exchange&)>;

  explicit DevSite(LuaLimits limits = {}, Log log = {});

  // Answers one POST to the endpoint: its body and its Authorization header as sent.
  ApiReply answer(std::string_view body, std::string_view authorization);

  // The code the settings page shows now ("ABCD2345"); a new one replaces it after each claim.
  std::string pairing_code() const;
  // The program's link that pairs with the current code.
  std::string pairing_link() const;

  // Forgets every token handed out, as the site does when the user unlinks the app: later
  // uploads and hellos with them are answered 401.
  void revoke_tokens();

  std::optional<Upload> last_upload() const;
  std::vector<Exchange> exchanges() const;
  std::vector<std::string> tokens() const;

 private:
  ApiReply claim(const Json& request);
  ApiReply upload(const Json& request);
  ApiReply hello();
  bool knows(const std::string& token) const;
  void record(Exchange exchange);

  LuaLimits m_limits;
  Log m_log;
  mutable std::mutex m_mutex;
  std::string m_code;
  std::set<std::string> m_tokens;
  std::optional<Upload> m_last_upload;
  std::vector<Exchange> m_exchanges;
};

// A fresh pairing code: eight letters and digits that cannot be mistaken for one another.
std::string new_pairing_code();

// A code as a person types it: every character that is not an ASCII letter or digit removed, the
// letters in upper case.
std::string normalise_pairing_code(std::string_view code);

// "Arin Vale (Emberfall, level 18 Warrior)".
std::string describe_character(const Character& character);
