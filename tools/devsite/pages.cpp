/*
 * Builds the site's pages as complete HTML strings from the values passed in, keeping no state.
 * Each page function makes its own body and hands it to page(), which adds the head, style,
 * navigation and footer. Text from an upload first becomes plain display text, such as a class
 * name or a rank, and is escaped once as it enters the markup. The helpers that make display text
 * therefore return it unescaped, and a new caller must pass it through html_escape() itself.
 */
#include "pages.h"

#include <fmt/format.h>

#include <array>
#include <ctime>
#include <utility>

#include "base/path_text.h"

namespace {

// Goes into the page as a format argument, not as part of the format string, so its braces are not
// doubled.
constexpr std::string_view kStyle =
    "body{font:15px/1.5 system-ui,sans-serif;margin:2em auto;max-width:60em;padding:0 1em;"
    "background:#1d1410;color:#f3e7cf}h1,h2{font-family:Georgia,serif;color:#e6b450}"
    "a{color:#e6b450}table{border-collapse:collapse;width:100%}th,td{text-align:left;"
    "padding:.3em .6em;border-bottom:1px solid #4a3427}code{font-size:1.4em;letter-spacing:.2em}"
    "nav a{margin-right:1em}.faint{color:#8f7c63}";

// Inserts `title` and `body` as they are, so callers must have escaped any outside text. Braces in
// them do no harm, because only the format string is parsed.
std::string page(std::string_view title, const std::string& body) {
  return fmt::format(
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>{} · Tolmarin (local stand-in)</title>\n<style>{}</style>\n</head>\n<body>\n"
      "<nav><a href=\"/journey\">Journey</a><a href=\"/settings\">Settings</a></nav>\n{}"
      "<p class=\"faint\">A local stand-in for the Tolmarin site, for development only.</p>\n"
      "</body>\n</html>\n",
      title, kStyle, body);
}

std::string utc_time(std::uint64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  // gmtime_r fills this local value instead of a buffer shared between threads. Years count from
  // 1900 and months from 0, hence the + 1900 and + 1 below: 1700000000 gives "2023-11-14 22:13:20
  // UTC".
  std::tm parts{};
  gmtime_r(&time, &parts);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", parts.tm_year + 1900,
                     parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::string profession_text(const Profession& profession) {
  std::string text = profession.name.empty() && profession.line
                         ? fmt::format("skill line {}", level_text(*profession.line))
                         : profession.name;
  // A max without a rank is left out, since "/150" alone would say nothing.
  if (profession.rank) {
    text += " " + level_text(*profession.rank);
    if (profession.max) text += "/" + level_text(*profession.max);
  }
  return text;
}

}  // namespace

// Replaces in one pass over the input, so the "&" of an inserted entity is not escaped again: "<"
// becomes "&lt;", not "&amp;lt;". Working byte by byte is fine for UTF-8, whose multi-byte
// characters contain no ASCII bytes.
std::string html_escape(std::string_view text) {
  std::string escaped;
  for (const char c : repair_utf8(text)) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      // Both quote marks are replaced, so the result fits an attribute in either kind of quotes.
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// The match is exact and case-sensitive: "MAGE" gives "Mage", while "mage" comes back as "mage".
// An unknown token is file text, so callers must still escape the result.
std::string class_name(std::string_view token) {
  // The size must match the number of rows. Too many rows do not compile, but too few leave empty
  // pairs at the end.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kNames = {{
      {"WARRIOR", "Warrior"},
      {"PALADIN", "Paladin"},
      {"HUNTER", "Hunter"},
      {"ROGUE", "Rogue"},
      {"PRIEST", "Priest"},
      {"DEATHKNIGHT", "Death Knight"},
      {"SHAMAN", "Shaman"},
      {"MAGE", "Mage"},
      {"WARLOCK", "Warlock"},
      {"MONK", "Monk"},
      {"DRUID", "Druid"},
      {"DEMONHUNTER", "Demon Hunter"},
      {"EVOKER", "Evoker"},
  }};
  for (const auto& [known, name] : kNames) {
    if (known == token) return std::string(name);
  }
  return repair_utf8(token);
}

// fmt writes the shortest text that reads back as the same double, so 70.0 becomes "70". Ranks,
// maximums and skill lines use this too.
std::string level_text(double level) { return fmt::format("{}", level); }

std::string journey_page(const std::optional<Upload>& upload) {
  std::string body = "<h1>Your journey</h1>\n";
  // No upload yet is not the same as an upload without characters: the latter gives "0 characters"
  // and a table with no rows.
  if (!upload) {
    body +=
        "<p id=\"summary\">Nothing uploaded yet. Pair the app from <a href=\"/settings\">"
        "Settings</a>, then play and log out or type /reload.</p>\n";
    return page("Your journey", body);
  }
  const std::size_t count = upload->characters.size();
  body += fmt::format("<p id=\"summary\">Last upload: {} character{}, {} bytes, received {}.</p>\n",
                      count, count == 1 ? "" : "s", upload->bytes, utc_time(upload->received_at));
  body +=
      "<table id=\"characters\">\n<thead><tr><th>Name</th><th>Realm</th><th>Level</th>"
      "<th>Class</th><th>Professions</th><th>Completed quests</th></tr></thead>\n<tbody>\n";
  for (const Character& character : upload->characters) {
    std::string professions;
    for (const Profession& profession : character.professions) {
      // The separator goes before each entry once the text is non-empty, so none trails at the
      // end.
      professions += (professions.empty() ? "" : ", ") + profession_text(profession);
    }
    // The texts are escaped here, the professions after joining. The level and quest count are
    // formatted from numbers and need no escaping; a missing level leaves its cell empty.
    body +=
        fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                    html_escape(character.name), html_escape(character.realm),
                    character.level ? level_text(*character.level) : "",
                    html_escape(class_name(character.class_token)), html_escape(professions),
                    character.completed_quests);
  }
  body += "</tbody>\n</table>\n";
  return page("Your journey", body);
}

std::string settings_page(std::string_view code, std::string_view link) {
  // An eight-character code is split for reading, "ABCD1234" as "ABCD 1234"; any other length is
  // shown whole. The link is passed in separately and gets no space.
  const std::string shown = code.size() == 8
                                ? std::string(code.substr(0, 4)) + " " + std::string(code.substr(4))
                                : std::string(code);
  // The link stands in a double-quoted attribute, so a quote mark or "&" in it has to be escaped
  // as well.
  const std::string body = fmt::format(
      "<h1>Settings</h1>\n<section id=\"game-sync\">\n<h2>Sync from the game</h2>\n"
      "<p>Click <a id=\"pair-link\" href=\"{}\">Pair the app</a> to link Tolmarin Dezezaviv on "
      "this PC, or type this code into its window:</p>\n<p><code id=\"pair-code\">{}</code></p>\n"
      "<p class=\"faint\">A code pairs once; this page then shows a new one.</p>\n</section>\n",
      html_escape(link), html_escape(shown));
  return page("Settings", body);
}

std::string home_page() {
  return page("Home",
              "<h1>Tolmarin</h1>\n<p>See <a href=\"/journey\">your journey</a>, or pair the app "
              "from <a href=\"/settings\">Settings</a>.</p>\n");
}
