/*
 * Checks a date-time from left to right in one pass and stops at the first thing that is wrong.
 * check_rfc3339 sets the order of the parts and their ranges, while a Reader takes digits and
 * separators off the front of the text. Numbers are kept only for the range checks; no time value
 * is built. A number out of range gets the same message as one that is not a number, so month "13"
 * and month "xx" read alike.
 */
#include "updates/rfc3339.h"

#include <fmt/format.h>

namespace {

// A cursor over text it does not own, so the text has to outlive it. A step that fails consumes
// nothing.
class Reader {
 public:
  explicit Reader(std::string_view text) : m_rest(text) {}

  // Exactly `count` ASCII digits as a number, or nothing.
  std::expected<int, std::string> digits(std::size_t count, const char* component) {
    if (m_rest.size() < count) return invalid(component);
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = m_rest[i];
      if (c < '0' || c > '9') return invalid(component);
      // Builds the number digit by digit: "2024" goes 2, 20, 202, 2024. The callers ask for at
      // most four digits, so an int cannot overflow.
      value = value * 10 + (c - '0');
    }
    m_rest.remove_prefix(count);
    return value;
  }

  // One of `accepted` characters, consumed.
  std::expected<char, std::string> literal(std::string_view accepted) {
    // The emptiness test has to come first, because front() on an empty view is undefined.
    if (m_rest.empty() || accepted.find(m_rest.front()) == std::string_view::npos) {
      return std::unexpected("a character literal was not valid");
    }
    const char c = m_rest.front();
    m_rest.remove_prefix(1);
    return c;
  }

  bool next_is(char c) const { return !m_rest.empty() && m_rest.front() == c; }
  bool at_end() const { return m_rest.empty(); }

  // Skips one or more digits of a fraction; fails when there is none.
  std::expected<void, std::string> fraction() {
    std::size_t length = 0;
    while (length < m_rest.size() && m_rest[length] >= '0' && m_rest[length] <= '9') ++length;
    // The digits are skipped and not converted, so a fraction may be of any length.
    if (length == 0) return invalid("subsecond");
    m_rest.remove_prefix(length);
    return {};
  }

  static std::unexpected<std::string> invalid(const char* component) {
    return std::unexpected(fmt::format("the '{}' component could not be parsed", component));
  }

 private:
  std::string_view m_rest;
};

// 2024 and 2000 are leap years; 2100 is not, being divisible by 100 but not by 400.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so it has to be from 1 to 12 already.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::expected<void, std::string> check_rfc3339(std::string_view text) {
  Reader reader(text);
  const auto year = reader.digits(4, "year");
  if (!year) return std::unexpected(year.error());
  if (auto dash = reader.literal("-"); !dash) return std::unexpected(dash.error());
  const auto month = reader.digits(2, "month");
  // This range check also protects the table lookup in days_in_month below.
  if (!month || *month < 1 || *month > 12) return Reader::invalid("month");
  if (auto dash = reader.literal("-"); !dash) return std::unexpected(dash.error());
  const auto day = reader.digits(2, "day");
  // The limit depends on the year and month read before: 29 passes for 2024-02 but not for
  // 2023-02, where it is 28.
  if (!day || *day < 1 || *day > days_in_month(*year, *month)) return Reader::invalid("day");
  if (auto separator = reader.literal("Tt"); !separator) return std::unexpected(separator.error());
  const auto hour = reader.digits(2, "hour");
  // No lower bound is needed, since digits() takes no sign and cannot return a negative number.
  if (!hour || *hour > 23) return Reader::invalid("hour");
  if (auto colon = reader.literal(":"); !colon) return std::unexpected(colon.error());
  const auto minute = reader.digits(2, "minute");
  if (!minute || *minute > 59) return Reader::invalid("minute");
  if (auto colon = reader.literal(":"); !colon) return std::unexpected(colon.error());
  // 60 is a leap second, which RFC 3339 allows.
  const auto second = reader.digits(2, "second");
  if (!second || *second > 60) return Reader::invalid("second");
  if (reader.next_is('.')) {
    (void)reader.literal(".");
    if (auto fraction = reader.fraction(); !fraction) return fraction;
  }
  if (reader.next_is('Z') || reader.next_is('z')) {
    (void)reader.literal("Zz");
  } else {
    // A text that ends without any zone fails here and is reported as a missing offset hour, not
    // as a bad character.
    if (auto sign = reader.literal("+-"); !sign) return Reader::invalid("offset hour");
    const auto offset_hour = reader.digits(2, "offset hour");
    if (!offset_hour || *offset_hour > 23) return Reader::invalid("offset hour");
    if (auto colon = reader.literal(":"); !colon) return std::unexpected(colon.error());
    const auto offset_minute = reader.digits(2, "offset minute");
    if (!offset_minute || *offset_minute > 59) return Reader::invalid("offset minute");
  }
  // The whole text has to be used up, so even one space after the "Z" is an error.
  if (!reader.at_end()) return std::unexpected("unexpected trailing characters");
  return {};
}
