/*
 * Answers JSON requests by their "action": a claim trades the current pairing code for a token,
 * and that token then admits uploads and hellos. answer() checks the shape of the request and the
 * token before handing over to claim(), upload() or hello(), and each path logs one exchange
 * through record(). One mutex guards the code, the tokens, the last upload and the log. It is not
 * recursive, so a method must release it before calling another that locks.
 */
#include "dev_site.h"

#include <fmt/format.h>

#include <chrono>
#include <random>

#include "base/path_text.h"
#include "pages.h"

namespace {

// I, O, 0 and 1 are left out. The 32 characters that remain give 32^8, or 2^40, possible codes of
// eight characters.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::string_view kBearer = "Bearer ";

std::uint64_t seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, which would wrap to a huge unsigned number; it
  // becomes 0 instead.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

std::string random_text(std::string_view alphabet, std::size_t length) {
  std::random_device source;
  // Both bounds are inclusive, hence the minus one. An empty alphabet would make it wrap, so
  // callers must pass at least one character.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(source)];
  return text;
}

ApiReply failure(int status, std::string message) {
  return {status, Json{{"error", std::move(message)}}};
}

}  // namespace

std::string new_pairing_code() { return random_text(kCodeAlphabet, 8); }

// Works byte by byte: "abcd-2345" becomes "ABCD2345", and the bytes of non-ASCII letters are
// dropped. Input without letters or digits gives an empty string, which claim() refuses.
std::string normalise_pairing_code(std::string_view code) {
  std::string clean;
  for (const char c : code) {
    if (c >= 'a' && c <= 'z') {
      clean += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      clean += c;
    }
  }
  return clean;
}

std::string describe_character(const Character& character) {
  std::string details = repair_utf8(character.realm);
  // Each part adds its separator only if something precedes it: without a realm the text starts
  // "level 18", and without a level a realm and class read "Emberfall Warrior".
  if (character.level) {
    details += fmt::format("{}level {}", details.empty() ? "" : ", ", level_text(*character.level));
  }
  if (!character.class_token.empty()) {
    details += (details.empty() ? "" : " ") + class_name(character.class_token);
  }
  const std::string name = repair_utf8(character.name);
  return details.empty() ? name : fmt::format("{} ({})", name, details);
}

DevSite::DevSite(LuaLimits limits, Log log)
    : m_limits(limits), m_log(std::move(log)), m_code(new_pairing_code()) {}

std::string DevSite::pairing_code() const {
  std::scoped_lock lock(m_mutex);
  return m_code;
}

std::string DevSite::pairing_link() const {
  // The code holds only letters and digits, so it needs no escaping in the link.
  return "dadideviviradoroz://pair?code=" + pairing_code();
}

void DevSite::revoke_tokens() {
  std::scoped_lock lock(m_mutex);
  m_tokens.clear();
}

std::optional<Upload> DevSite::last_upload() const {
  std::scoped_lock lock(m_mutex);
  return m_last_upload;
}

std::vector<Exchange> DevSite::exchanges() const {
  std::scoped_lock lock(m_mutex);
  return m_exchanges;
}

std::vector<std::string> DevSite::tokens() const {
  std::scoped_lock lock(m_mutex);
  // The set's order is alphabetical, not the order in which the tokens were issued.
  return {m_tokens.begin(), m_tokens.end()};
}

bool DevSite::knows(const std::string& token) const {
  std::scoped_lock lock(m_mutex);
  return m_tokens.contains(token);
}

// Takes the mutex itself, so callers must not hold it.
void DevSite::record(Exchange exchange) {
  {
    std::scoped_lock lock(m_mutex);
    m_exchanges.push_back(exchange);
  }
  // Called after the lock is released, so the callback may call the site's own methods without a
  // deadlock. Worker threads can run it at the same time.
  if (m_log) m_log(exchange);
}

ApiReply DevSite::answer(std::string_view body, std::string_view authorization) {
  const auto request = parse_json_strict(body);
  if (!request || !request->is_object()) {
    ApiReply reply = failure(400, "The request is not a JSON object");
    record({"?", reply.status, "not a JSON object"});
    return reply;
  }
  const auto action = request->find("action");
  if (action == request->end() || !action->is_string()) {
    ApiReply reply = failure(400, "The request names no action");
    record({"?", reply.status, "no action"});
    return reply;
  }
  // Only the exact "Bearer " form carries a token; anything else counts as none.
  const std::string token = authorization.starts_with(kBearer)
                                ? std::string(authorization.substr(kBearer.size()))
                                : std::string();
  // Kept apart from the token's text so that "Bearer " with nothing after it is logged as an
  // unknown token, not as a missing one.
  const bool has_token = authorization.starts_with(kBearer);
  const std::string name = action->get<std::string>();
  // A claim comes before the token check because a program that is pairing has no token yet.
  if (name == "claim") return claim(*request);
  if (name == "upload" || name == "hello") {
    if (!has_token || !knows(token)) {
      ApiReply reply = failure(401, kUnknownTokenMessage);
      record({name, reply.status, has_token ? "unknown token" : "no token"});
      return reply;
    }
    return name == "upload" ? upload(*request) : hello();
  }
  ApiReply reply = failure(400, "Unknown action: " + name);
  record({name, reply.status, "unknown action"});
  return reply;
}

ApiReply DevSite::claim(const Json& request) {
  const auto code = request.find("pairCode");
  if (code == request.end() || !code->is_string()) {
    ApiReply reply = failure(400, "The request has no pairing code");
    record({"claim", reply.status, "no pairCode"});
    return reply;
  }
  const std::string given = code->get<std::string>();
  std::string token;
  std::string next_code;
  {
    // Comparing the code, storing the token and replacing the code happen under one lock;
    // otherwise two simultaneous claims could both succeed with the same code.
    std::scoped_lock lock(m_mutex);
    const std::string clean = normalise_pairing_code(given);
    if (!clean.empty() && clean == m_code) {
      token = "dev-" + random_text("0123456789abcdef", 32);
      m_tokens.insert(token);
      // A code pairs once; the settings page shows the next one.
      m_code = new_pairing_code();
      next_code = m_code;
    }
  }
  // An empty token means the code did not match, since an issued one has 36 characters: "dev-" and
  // 32 hex digits.
  if (token.empty()) {
    ApiReply reply = failure(
        400, "That pairing code isn't valid. Get a new one from the website's Settings page.");
    record({"claim", reply.status, fmt::format("code \"{}\" refused", repair_utf8(given))});
    return reply;
  }
  record({"claim", 200,
          fmt::format("code \"{}\" accepted, token issued; the next code is {}", repair_utf8(given),
                      next_code)});
  return {200, Json{{"token", token}}};
}

ApiReply DevSite::upload(const Json& request) {
  const auto lua = request.find("lua");
  if (lua == request.end() || !lua->is_string()) {
    ApiReply reply = failure(400, "The upload has no saved file text");
    record({"upload", reply.status, "no lua text"});
    return reply;
  }
  // A reference into the request, which avoids copying a whole saved file; it stays valid because
  // the request outlives this call.
  const std::string& text = lua->get_ref<const std::string&>();
  auto characters = read_saved_variable(text, m_limits);
  if (!characters) {
    ApiReply reply = failure(400, characters.error());
    record({"upload", reply.status,
            fmt::format("{} bytes refused: {}", text.size(), repair_utf8(characters.error()))});
    return reply;
  }
  std::string names;
  for (const Character& character : *characters) {
    names += (names.empty() ? "" : ", ") + describe_character(character);
  }
  // Taken before the characters are moved into m_last_upload below, after which the list can no
  // longer be counted. The names are gathered earlier for the same reason.
  const std::size_t count = characters->size();
  {
    std::scoped_lock lock(m_mutex);
    // Replaces the previous upload as a whole. A refused upload returns before this point and
    // leaves the earlier one in place.
    m_last_upload = Upload{seconds_now(), text.size(), text, std::move(*characters)};
  }
  record({"upload", 200,
          fmt::format("{} bytes, {} character{}{}{}", text.size(), count, count == 1 ? "" : "s",
                      names.empty() ? "" : ": ", names)});
  return {200, Json{{"characters", count}}};
}

ApiReply DevSite::hello() {
  record({"hello", 200, "pairing in use"});
  return {200, Json::object()};
}
