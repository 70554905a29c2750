// The platform's HTTP client (libcurl on Linux, WinHTTP under Wine) against misbehaving servers on
// loopback: every way an exchange fails gets its kind, whatever the system.
#include "base/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/fake_site.h"
#include "support/hostile_replies.h"
#include "support/temp_dir.h"

namespace {

std::string closed_origin() {
  FakeSite gone;
  return gone.origin();
}

TEST(HttpClient, EachFailureHasItsKindAndAPlayersSentence) {
  FakeSite site;
  struct Case {
    const char* label;
    std::string url;
    std::function<FakeReply()> reply;
    std::uint64_t limit;
    HttpFailureKind kind;
    std::string description;
  };
  const auto silent = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return FakeReply{200, "{}"};
  };
  const auto sized = [](std::size_t size) { return [size] { return FakeReply{200, std::string(size, 'x')}; }; };
  const std::vector<Case> cases = {
      {"closed port", closed_origin() + "/", nullptr, kAnswerLimit, HttpFailureKind::cannot_connect,
       "no connection to the site"},
      {"unknown name", "http://tolmarin.invalid/", nullptr, kAnswerLimit,
       HttpFailureKind::name_not_found, "the site's name could not be found"},
      {"silent", site.origin() + "/", silent, kAnswerLimit, HttpFailureKind::timed_out,
       "the site didn't answer within 1 second"},
      {"slow drip", site.origin() + "/", slow_drip_reply, kAnswerLimit, HttpFailureKind::timed_out,
       "the site didn't answer within 1 second"},
      {"endless body", site.origin() + "/", endless_reply, kAnswerLimit,
       HttpFailureKind::too_large, "the site's answer was larger than 1 MiB"},
      {"1 GiB announced", site.origin() + "/", gigabyte_reply, kAnswerLimit,
       HttpFailureKind::too_large, "the site's answer was larger than 1 MiB"},
      {"one byte over", site.origin() + "/", sized(1001), 1000, HttpFailureKind::too_large,
       "the site's answer was larger than 1000 bytes"},
      {"not a web address", "file:///etc/hosts", nullptr, kAnswerLimit,
       HttpFailureKind::bad_address, "the site's address is not a web address the program can use"},
  };
  auto http = make_http_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.reply) site.set_handler([&](const RecordedRequest&) { return c.reply(); });
    HttpRequest request;
    request.url = c.url;
    request.timeout = std::chrono::milliseconds(500);
    request.body_limit = c.limit;
    const auto started = std::chrono::steady_clock::now();
    const auto failed = http->send(request);
    ASSERT_FALSE(failed) << "status " << failed->status;
    EXPECT_EQ(failed.error().kind, c.kind) << failed.error().detail;
    EXPECT_FALSE(failed.error().detail.empty());
    EXPECT_EQ(describe_http_failure(failed.error(), request), c.description);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

TEST(HttpClient, ABodyAtTheLimitArrivesWhole) {
  FakeSite site;
  site.set_handler([](const RecordedRequest&) { return FakeReply{200, std::string(1000, 'x')}; });
  HttpRequest request;
  request.url = site.origin() + "/";
  request.body_limit = 1000;
  const auto answer = make_http_client()->send(request);
  ASSERT_TRUE(answer) << answer.error().detail;
  EXPECT_EQ(answer->body, std::string(1000, 'x'));
}

TEST(HttpClient, ARedirectIsAnAnswerWithItsAddress) {
  FakeSite site;
  site.set_handler([](const RecordedRequest&) { return redirect_reply("/elsewhere?x=1", 307); });
  HttpRequest request;
  request.url = site.origin() + "/start";
  const auto answer = make_http_client()->send(request);
  ASSERT_TRUE(answer) << answer.error().detail;
  EXPECT_EQ(answer->status, 307);
  EXPECT_EQ(answer->location, "/elsewhere?x=1");
  EXPECT_EQ(site.requests().size(), 1u);
}

TEST(HttpClient, ABodyFileTakesTheBodyInsteadOfMemory) {
  TempDir dir;
  FakeSite site;
  std::string package;
  for (int i = 0; i < 50'000; ++i) package += static_cast<char>(i * 7);
  site.set_handler([&](const RecordedRequest&) {
    return FakeReply{200, package, "application/octet-stream"};
  });
  HttpRequest request;
  request.url = site.origin() + "/pkg";
  request.body_file = dir / "download";
  write_test_file(dir / "download", "old content that is longer than nothing");
  const auto answer = make_http_client()->send(request);
  ASSERT_TRUE(answer) << answer.error().detail;
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(answer->body.empty());
  EXPECT_EQ(read_test_file(dir / "download"), package);

  request.body_file = dir / "no such folder" / "download";
  const auto unsaved = make_http_client()->send(request);
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().kind, HttpFailureKind::cannot_save);
}

// A body pulled from its source while it is sent arrives byte for byte under the length announced
// beforehand, never chunked. Over a megabyte, in pieces of at most 1000 bytes, so the client must
// come back to the source many times (and libcurl first waits for the site's 100 Continue).
TEST(HttpClient, AStreamedBodyArrivesWholeUnderItsExactLength) {
  FakeSite site;
  std::string body;
  for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) body += static_cast<char>(i * 31 % 251);
  std::size_t given = 0;
  HttpRequest request;
  request.method = "POST";
  request.url = site.origin() + "/api/dezezaviv";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = "not this";
  request.body_source = HttpBodySource{
      body.size(), [&](char* into, std::size_t room) {
        const std::size_t count = std::min({room, body.size() - given, std::size_t{1000}});
        std::memcpy(into, body.data() + given, count);
        given += count;
        return count;
      }};
  const auto answer = make_http_client()->send(request);
  ASSERT_TRUE(answer) << answer.error().detail;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"characters":0})");

  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(requests[0].header_count("Transfer-Encoding"), 0u);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  ASSERT_EQ(requests[0].body.size(), body.size());
  EXPECT_TRUE(requests[0].body == body)
      << "the bytes differ from byte "
      << std::ranges::mismatch(requests[0].body, body).in1 - requests[0].body.begin();
}

// A site that stops taking a streamed body part way ends the exchange within its time, as the same
// failure as a site that stops answering. The body is far more than the connection holds unread.
TEST(HttpClient, AStreamedBodyTheSiteStopsTakingTimesOut) {
  FakeSite site;
  site.stop_taking_bodies();
  HttpRequest request;
  request.method = "POST";
  request.url = site.origin() + "/";
  request.timeout = std::chrono::milliseconds(1000);
  std::uint64_t given = 0;
  request.body_source = HttpBodySource{std::uint64_t{1} << 30, [&](char* into, std::size_t room) {
                                         std::memset(into, 'x', room);
                                         given += room;
                                         return room;
                                       }};
  const auto started = std::chrono::steady_clock::now();
  const auto failed = make_http_client()->send(request);
  ASSERT_FALSE(failed) << "status " << failed->status;
  EXPECT_EQ(failed.error().kind, HttpFailureKind::timed_out) << failed.error().detail;
  EXPECT_EQ(describe_http_failure(failed.error(), request),
            "the site didn't answer within 1 second");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // Part of the body had gone: the time ran out while it was being sent.
  EXPECT_GT(given, 0u);
  EXPECT_LT(given, request.body_source->size);
}

// A source that runs dry before the length it announced ends the exchange as a failure of its
// own, not one that leaves the site waiting for the rest until the time is up.
TEST(HttpClient, AStreamedBodyThatEndsShortIsAFailure) {
  FakeSite site;
  bool given = false;
  HttpRequest request;
  request.method = "POST";
  request.url = site.origin() + "/";
  request.body_source = HttpBodySource{100, [&](char* into, std::size_t room) -> std::size_t {
                                         if (given) return 0;
                                         given = true;
                                         const std::size_t count = std::min<std::size_t>(room, 10);
                                         std::memset(into, 'x', count);
                                         return count;
                                       }};
  const auto failed = make_http_client()->send(request);
  ASSERT_FALSE(failed) << "status " << failed->status;
  EXPECT_EQ(failed.error().kind, HttpFailureKind::other) << failed.error().detail;
  EXPECT_EQ(failed.error().detail, "the request's body ended 90 bytes short of the 100 announced");
  EXPECT_TRUE(site.requests().empty());
}

}  // namespace
