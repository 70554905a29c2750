/*
 * Parses semantic versions, writes them back as text and orders them. parse_semver moves a view
 * through the text: three numbers with dots between them, then an optional pre-release after "-"
 * and optional build metadata after "+", returning the first problem it meets. Pre-release
 * identifiers are stored split up and without leading zeros, and compare_semver relies on both
 * when it ranks them. Build metadata is checked but kept as one string, since the order does not
 * use it.
 */
#include "updates/semver.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// An empty identifier does not count as a number, although the loop finds no wrong character in
// it.
bool is_numeric(std::string_view identifier) {
  for (char c : identifier) {
    if (!is_digit(c)) return false;
  }
  return !identifier.empty();
}

// Control and non-ASCII bytes are shown in hex so that messages stay printable; "é" in UTF-8 is
// reported by its first byte, 0xC3. The casts matter because char may be signed, which would make
// such bytes negative.
std::string describe(char c) {
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
    return fmt::format("byte 0x{:02X}", static_cast<unsigned char>(c));
  }
  return fmt::format("character '{}'", c);
}

// Reads one number of the version core and the separator after it.
std::expected<std::uint64_t, std::string> read_number(std::string_view& rest, const char* name) {
  // The caller's view moves forward only on success; each error return leaves it where it was.
  if (rest.empty())
    return std::unexpected(fmt::format("unexpected end of input while parsing {}", name));
  if (!is_digit(rest.front())) {
    return std::unexpected(
        fmt::format("unexpected {} while parsing {}", describe(rest.front()), name));
  }
  std::uint64_t value = 0;
  std::size_t length = 0;
  while (length < rest.size() && is_digit(rest[length])) {
    const std::uint64_t digit = static_cast<std::uint64_t>(rest[length] - '0');
    // Tests for overflow before multiplying. With value 1844674407370955161 the digit 5 still fits
    // and gives the largest 64-bit number, but for 6 the limit drops to 1844674407370955160 and
    // the number is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::unexpected(fmt::format("value of {} is too large", name));
    }
    value = value * 10 + digit;
    ++length;
  }
  // A lone "0" is valid, "01" is not.
  if (length > 1 && rest.front() == '0') {
    return std::unexpected(fmt::format("invalid leading zero in {}", name));
  }
  rest.remove_prefix(length);
  return value;
}

// Splits dot-separated identifiers; numeric pre-release identifiers may not have leading zeros.
std::expected<std::vector<std::string>, std::string> read_identifiers(std::string_view text,
                                                                      const char* name,
                                                                      bool check_leading_zero) {
  std::vector<std::string> identifiers;
  std::size_t start = 0;
  // Each pass takes the text up to the next dot. Empty text, a dot at either end and two dots in a
  // row all produce an empty identifier, which is refused.
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view identifier =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (identifier.empty())
      return std::unexpected(fmt::format("empty identifier segment in {}", name));
    for (char c : identifier) {
      if (!is_identifier_char(c)) {
        return std::unexpected(fmt::format("unexpected {} in {}", describe(c), name));
      }
    }
    // Applies to identifiers made of digits only, so "01" fails while "0" and "0a1" pass. Build
    // metadata turns the check off and may contain "001".
    if (check_leading_zero && is_numeric(identifier) && identifier.size() > 1 &&
        identifier.front() == '0') {
      return std::unexpected(fmt::format("invalid leading zero in {}", name));
    }
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return identifiers;
}

// Numbers are compared as text and not converted, so they can be of any length without
// overflowing. This works only without leading zeros, which parse_semver makes sure of: "2" ranks
// below "10" because it is shorter.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // No leading zeros, so a longer number is a larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A number ranks below a word whatever its value, so "10" comes before "beta".
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  // Words compare by character code, so upper-case letters come before lower-case ones.
  return a.compare(b) <=> 0;
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  if (text.empty()) return std::unexpected("empty string, expected a semantic version");
  SemVer version;
  std::string_view rest = text;
  // Shares rest by reference with the code below, so a dot it accepts is consumed there too.
  const auto expect_dot = [&](const char* after) -> std::expected<void, std::string> {
    if (rest.empty())
      return std::unexpected(fmt::format("unexpected end of input after {}", after));
    if (rest.front() != '.') {
      return std::unexpected(fmt::format("unexpected {} after {}", describe(rest.front()), after));
    }
    rest.remove_prefix(1);
    return {};
  };

  auto major = read_number(rest, "major version number");
  if (!major) return std::unexpected(major.error());
  if (auto dot = expect_dot("major version number"); !dot) return std::unexpected(dot.error());
  auto minor = read_number(rest, "minor version number");
  if (!minor) return std::unexpected(minor.error());
  if (auto dot = expect_dot("minor version number"); !dot) return std::unexpected(dot.error());
  auto patch = read_number(rest, "patch version number");
  if (!patch) return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;

  if (!rest.empty() && rest.front() == '-') {
    rest.remove_prefix(1);
    // The "+" has to be found before splitting, so that dots in the build metadata are not taken
    // for pre-release separators. For "beta+exp.sha" it is at 4: "beta" is split and "+exp.sha"
    // stays in rest for the next step.
    const std::size_t plus = rest.find('+');
    auto pre = read_identifiers(rest.substr(0, plus), "pre-release identifier", true);
    if (!pre) return std::unexpected(pre.error());
    version.pre_release = std::move(*pre);
    rest = plus == std::string_view::npos ? std::string_view{} : rest.substr(plus);
  }
  if (!rest.empty() && rest.front() == '+') {
    rest.remove_prefix(1);
    // The list is used only to validate; the metadata is stored as written, dots included.
    auto build = read_identifiers(rest, "build metadata", false);
    if (!build) return std::unexpected(build.error());
    version.build = std::string(rest);
    rest = {};
  }
  if (!rest.empty()) {
    return std::unexpected(
        fmt::format("unexpected {} after patch version number", describe(rest.front())));
  }
  return version;
}

std::string SemVer::text() const {
  std::string result = fmt::format("{}.{}.{}", major, minor, patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) {
    // The first identifier is introduced by "-" and later ones by ".", which reverses the split
    // made while parsing.
    result += (i == 0 ? "-" : ".") + pre_release[i];
  }
  if (!build.empty()) result += "+" + build;
  return result;
}

// The first difference decides. Versions that differ only in build metadata come out equal, so an
// equal result does not mean equal text.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // A release ranks above every pre-release of the same core version.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0)
      return order;
  }
  // All shared identifiers match, so the longer list wins: "alpha" has 1 and "alpha.1" has 2,
  // which puts "alpha" first.
  return a.pre_release.size() <=> b.pre_release.size();
}
