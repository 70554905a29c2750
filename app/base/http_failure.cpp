/*
 * Turns a failed request into one short phrase, leaving out the failure's technical detail. The
 * failure's kind picks the phrase; for a timeout or an oversized answer the request supplies the
 * limit to name, so both arguments must belong to the same exchange.
 */
#include <fmt/format.h>

#include "base/http_client.h"

namespace {

// "30 seconds", "1 second", "15 minutes": whole minutes when the limit is a number of them.
std::string duration_text(std::chrono::milliseconds limit) {
  // A zero or negative limit counts as 1 ms, which the rounding below turns into "1 second".
  const auto ms = std::max<std::int64_t>(limit.count(), 1);
  if (ms % 60'000 == 0) {
    const auto minutes = ms / 60'000;
    return fmt::format("{} minute{}", minutes, minutes == 1 ? "" : "s");
  }
  // Rounds up, so 1500 ms reads as 2 seconds; 90000 ms is no whole number of minutes and stays 90
  // seconds.
  const auto seconds = (ms + 999) / 1000;
  return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
}

// "1 MiB", "256 MiB", or bytes for a limit that is no whole number of MiB.
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  // Zero divides evenly too, so it is kept out here to read "0 bytes"; 1572864 bytes (1.5 MiB)
  // also stays in bytes.
  if (bytes != 0 && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

std::string describe_http_failure(const HttpFailure& failure, const HttpRequest& request) {
  switch (failure.kind) {
    case HttpFailureKind::bad_address:
      return "the site's address is not a web address the program can use";
    case HttpFailureKind::name_not_found:
      return "the site's name could not be found";
    case HttpFailureKind::cannot_connect:
      return "no connection to the site";
    case HttpFailureKind::timed_out:
      return fmt::format("the site didn't answer within {}", duration_text(request.timeout));
    case HttpFailureKind::untrusted_certificate:
      return "the site's certificate isn't trusted";
    case HttpFailureKind::secure_connection_failed:
      return "no secure connection to the site could be made";
    case HttpFailureKind::connection_lost:
      return "the connection to the site was lost";
    case HttpFailureKind::invalid_answer:
      return "the site's answer could not be understood";
    case HttpFailureKind::too_large:
      return fmt::format("the site's answer was larger than {}", size_text(request.body_limit));
    case HttpFailureKind::cannot_save:
      return "the download could not be saved on this computer";
    case HttpFailureKind::other:
      break;
  }
  return "something went wrong on the way to the site";
}
