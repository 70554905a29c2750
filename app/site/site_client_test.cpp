/*
 * Drives the site client through a real HTTP client against a fake site on loopback, which answers
 * as its handler says and records what it was sent. Some tests look at what comes back: the
 * answer's JSON, or a status and a message for the user, with status 0 when no answer arrived.
 * Others look at what goes out: path, headers, body and token. A handler has to be set before the
 * request it is to answer; until then the fake site gives its own successful reply.
 */
#include "site/site_client.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/path_text.h"
#include "base/unicode_text.h"
#include "support/fake_site.h"
#include "support/hostile_replies.h"
#include "support/temp_dir.h"

namespace {

// An unset site gives the built-in address. Nothing but the slashes at the end is touched: a
// missing scheme is not added, a path such as /sub stays, and a setting of slashes alone becomes
// empty.
TEST(SiteUrl, TrimsTrailingSlashesOnly) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "https://tolmarin.example"},
      {"https://other.test", "https://other.test"},
      {"https://other.test///", "https://other.test"},
      {"https://other.test/sub/", "https://other.test/sub"},
      {"other.test", "other.test"},
      {"///", ""},
  };
  for (const auto& [site, expected] : cases) {
    Settings settings;
    settings.site = site;
    EXPECT_EQ(site_url(settings), expected) << site.value_or("(none)");
  }
}

// One reply from the fake site and the whole result it must lead to. Errors are compared with
// their retry_after too, so each error in the table also expects a wait of 0.
struct AnswerCase {
  const char* label;
  FakeReply reply;
  std::expected<Json, SiteError> expected;
};

TEST(SiteRequest, EveryAnswerBecomesJsonOrAMessage) {
  FakeSite site;
  auto http = make_http_client();
  const std::vector<AnswerCase> cases = {
      {"200 with JSON", {200, R"({"characters":2})"}, Json{{"characters", 2}}},
      {"201 with an array", {201, "[1,2]"}, Json::array({1, 2})},
      {"200 with an empty body", {200, ""}, Json(nullptr)},
      {"200 with non-JSON", {200, "<html>ok</html>", "text/html"}, Json(nullptr)},
      {"200 nested too deep is not JSON", deeply_nested_reply(), Json(nullptr)},
      {"500 nested too deep", deeply_nested_reply(500),
       std::unexpected(SiteError{500, "The website had a problem (error 500)"})},
      {"302 is never followed", redirect_reply("https://elsewhere.test/api"),
       std::unexpected(
           SiteError{302, "The site answered with a redirect to https://elsewhere.test/api"})},
      {"307 with a relative address", redirect_reply("/api/v2", 307),
       std::unexpected(SiteError{307, "The site answered with a redirect to /api/v2"})},
      {"302 to a long address", redirect_reply("https://elsewhere.test/" + std::string(60000, 'a')),
       std::unexpected(SiteError{302, "The site answered with a redirect to https://elsewhere.test/" +
                                          std::string(177, 'a') + "\u2026"})},
      {"301 without an address", {301, ""},
       std::unexpected(SiteError{301, "The site answered with a redirect to no address"})},
      {"401 with an error string", {401, R"({"error":"Pairing expired"})"},
       std::unexpected(SiteError{401, "Pairing expired"})},
      {"400 with a message member", {400, R"({"message":"Code expired"})"},
       std::unexpected(SiteError{400, "Code expired"})},
      {"429 in plain text", {429, "Slow down, please", "text/plain"},
       std::unexpected(SiteError{429, "Slow down, please"})},
      {"500 with HTML", {500, "<h1>Oops</h1>", "text/html"},
       std::unexpected(SiteError{500, "The website had a problem (error 500)"})},
      {"503 with a text over two lines", {503, R"({"error":"down\ninfo paired"})"},
       std::unexpected(SiteError{503, "The website had a problem (error 503)"})},
      {"500 with a dump", {500, R"({"error":")" + std::string(201, 'x') + R"("})"},
       std::unexpected(SiteError{500, "The website had a problem (error 500)"})},
      {"404 is the wrong address, whatever it says", {404, R"({"error":"Not found"})"},
       std::unexpected(SiteError{
           404, site.origin() + " doesn't answer like the website (error 404). Check the site "
                                "address."})},
      {"405 likewise", {405, ""},
       std::unexpected(SiteError{
           405, site.origin() + " doesn't answer like the website (error 405). Check the site "
                                "address."})},
      {"400 with an empty error", {400, R"({"error":""})"},
       std::unexpected(SiteError{400, "The website refused the request (error 400)"})},
      {"403 with an array body", {403, R"(["error"])"},
       std::unexpected(SiteError{403, "The website refused the request (error 403)"})},
      {"422 with a null error", {422, R"({"error":null})"},
       std::unexpected(SiteError{422, "The website refused the request (error 422)"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The handler refers to the case and does not copy it, so `cases` has to outlive the last
    // request.
    site.set_handler([&](const RecordedRequest&) { return c.reply; });
    EXPECT_EQ(site_request(*http, Json{{"action", "hello"}}, site.origin(), "t"), c.expected);
  }
}

// A redirect's address is the site's text: whatever its bytes, the line that quotes it is text
// with nothing that splits or reorders it. (WinHTTP hands over header bytes as Latin-1 letters,
// libcurl as they came, so only what the line holds is checked.)
TEST(SiteRequest, ARedirectsOddAddressIsQuotedAsPlainText) {
  FakeSite site;
  site.set_handler([](const RecordedRequest&) {
    // \xff and \xfe are never valid in UTF-8, U+202E reverses the reading direction, U+2028
    // separates lines, and C2 9B is the UTF-8 form of the control character U+009B. The plain x
    // and y around them show that both ends of the address survive.
    return redirect_reply("/x\xff\xfe\u202e\u2028\xC2\x9B" "y");
  });
  auto http = make_http_client();
  const auto answer = site_request(*http, Json{{"action", "hello"}}, site.origin(), "t");
  ASSERT_FALSE(answer);
  const std::string& message = answer.error().message;
  EXPECT_TRUE(message.starts_with("The site answered with a redirect to /x")) << message;
  EXPECT_TRUE(message.ends_with("y")) << message;
  EXPECT_TRUE(is_valid_utf8(message)) << message;
  for (std::size_t at = 0; at < message.size();) {
    const Utf8Character character = utf8_character_at(message, at);
    // This has to stop the test: a length of 0 would leave `at` where it is and the loop would
    // never end.
    ASSERT_NE(character.length, 0u);
    EXPECT_FALSE(is_invisible_control(character.code_point)) << message;
    at += character.length;
  }
}

// The claim goes without a token and the hello with one, so one pair of requests shows both that
// the Authorization header is left out entirely and that it is sent exactly once.
TEST(SiteRequest, RequestShapeWithAndWithoutToken) {
  FakeSite site;
  auto http = make_http_client();
  Json claim = Json::object();
  claim["action"] = "claim";
  claim["pairCode"] = "ABCD2345";
  ASSERT_TRUE(site_request(*http, claim, site.origin(), std::nullopt));
  ASSERT_TRUE(site_request(*http, Json{{"action", "hello"}}, site.origin(), "secret token"));

  // Recorded in the order they were sent: [0] is the claim, [1] the hello.
  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/dezezaviv");
    EXPECT_EQ(request.header("User-Agent"), "DadideviViradoroz/0.3.3");
    EXPECT_EQ(request.header_count("Content-Type"), 1u);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
  }
  EXPECT_EQ(requests[0].body, R"({"action":"claim","pairCode":"ABCD2345"})");
  // The count is asked for, not the value, because a header sent empty would be wrong here too.
  EXPECT_EQ(requests[0].header_count("Authorization"), 0u);
  EXPECT_EQ(requests[1].header_count("Authorization"), 1u);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer secret token");
}

// site_url cuts "/prefix//" to "/prefix" and the client appends its own path, which begins with a
// slash. The path in the setting is therefore kept, and no doubled slash reaches the site.
TEST(SiteRequest, OriginWithPathAndTrimmedSlashes) {
  FakeSite site;
  auto http = make_http_client();
  Settings settings;
  settings.site = site.origin() + "/prefix//";
  ASSERT_TRUE(site_request(*http, Json{{"action", "hello"}}, site_url(settings), std::nullopt));
  EXPECT_EQ(site.requests().at(0).path, "/prefix/api/dezezaviv");
}

TEST(SiteRequest, NoAnswerBecomesCouldntReach) {
  auto http = make_http_client();
  std::string closed_origin;
  {
    // The site lives only in this block. Its origin stays well formed afterwards, but nothing
    // listens there any more.
    FakeSite site;
    closed_origin = site.origin();
  }
  // One address that refuses the connection, then three that are no web address at all: free text,
  // a host without a scheme and a scheme other than HTTP. All must end in the same kind of error
  // and not in a crash or a status.
  const std::vector<std::string> origins = {closed_origin, "not a url", "tolmarin.example",
                                            "file:///etc"};
  for (const auto& origin : origins) {
    SCOPED_TRACE(origin);
    const auto result = site_request(*http, Json{{"action", "hello"}}, origin, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().status, 0);
    const std::string prefix = "Couldn't reach " + origin + ": ";
    // Only the opening and the presence of some reason after it are checked here; the exact
    // reasons are compared in FailuresReadAsSentencesAPlayerUnderstands.
    EXPECT_TRUE(result.error().message.starts_with(prefix)) << result.error().message;
    EXPECT_GT(result.error().message.size(), prefix.size());
  }
}

// A 307 asks the client to repeat the same method and body at the new address, so following it
// would hand over both the upload and possibly the token. The second site is a working one that
// would record such a request, which makes its empty list meaningful.
TEST(SiteRequest, ARedirectTakesNothingElsewhere) {
  FakeSite elsewhere;
  FakeSite site;
  site.set_handler(
      [&](const RecordedRequest&) { return redirect_reply(elsewhere.origin() + "/api", 307); });
  auto http = make_http_client();
  const auto result = site_request(*http, Json{{"action", "upload"}, {"lua", "x"}}, site.origin(),
                                   "secret token");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().status, 307);
  EXPECT_TRUE(elsewhere.requests().empty());
}

// The second half of "Couldn't reach {origin}: {description}" for each way an exchange can fail,
// met for real on loopback (the certificate case is in site_client_tls_test.cpp).
TEST(SiteRequest, FailuresReadAsSentencesAPlayerUnderstands) {
  FakeSite site;
  std::string closed_origin;
  {
    FakeSite gone;
    closed_origin = gone.origin();
  }
  struct Case {
    const char* label;
    std::string origin;
    // Null for the cases that never get as far as the site; the loop then leaves the handler
    // alone.
    std::function<FakeReply()> reply;
    std::string description;
  };
  // Sleeps three times the 500 ms limit given below and then answers properly, so only the limit
  // can make the request fail.
  const auto silent = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return FakeReply{200, "{}"};
  };
  // Names under .invalid are reserved never to exist, so the look-up fails wherever the test runs.
  // The two timeouts expect "1 second" for a limit of 500 ms: the sentence speaks in whole seconds
  // and must not say 0.
  const std::vector<Case> cases = {
      {"closed port", closed_origin, nullptr, "no connection to the site"},
      {"unknown name", "http://tolmarin.invalid", nullptr, "the site's name could not be found"},
      {"silent past the limit", site.origin(), silent, "the site didn't answer within 1 second"},
      {"slow drip past the limit", site.origin(), slow_drip_reply,
       "the site didn't answer within 1 second"},
      {"endless body", site.origin(), endless_reply, "the site's answer was larger than 1 MiB"},
      {"1 GiB announced", site.origin(), gigabyte_reply, "the site's answer was larger than 1 MiB"},
      {"not a web address", "file:///etc", nullptr,
       "the site's address is not a web address the program can use"},
  };
  auto http = make_http_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.reply) site.set_handler([&](const RecordedRequest&) { return c.reply(); });
    const auto result = site_request(*http, Json{{"action", "hello"}}, c.origin, "t",
                                     std::chrono::milliseconds(500));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (SiteError{0, "Couldn't reach " + c.origin + ": " + c.description}));
  }
}

// The reply would be a good one but comes after 1500 ms, against a limit of 200 ms. Success here
// would mean that the caller's timeout was not passed on to the HTTP client.
TEST(SiteRequest, TimeoutBoundsTheWholeExchange) {
  FakeSite site;
  auto http = make_http_client();
  site.set_handler([](const RecordedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return FakeReply{200, "{}"};
  });
  const auto result = site_request(*http, Json{{"action", "hello"}}, site.origin(), std::nullopt,
                                   std::chrono::milliseconds(200));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().status, 0);
  EXPECT_TRUE(result.error().message.starts_with("Couldn't reach " + site.origin() + ": "));
}

// An upload is the same request as any other, its body written while it is sent: the site gets
// the compact JSON of the upload, the log its true size, and the answer is read as any answer is.
TEST(SiteUpload, IsSentAndAnsweredAsSiteRequestWouldAndLogsItsTrueSize) {
  TempDir dir;
  FakeSite site;
  auto http = make_http_client();
  // Mixes characters that JSON must escape (tab, newline, quote, backslash) with plain runs and a
  // two-byte letter, so the body switches between copying and escaping many times.
  const std::string text = "DadideviViradorozSyncDB = {\n\t[\"a\\\"b\"] = \"\xC3\x86rin\\0\",\n}\n";
  // Built the ordinary way, in one piece, so the streamed body is held to the same bytes.
  const std::string expected_body = to_compact_json(Json{{"action", "upload"}, {"lua", text}});
  ASSERT_TRUE(open_log(dir / "program.log"));
  const auto answer = site_upload(*http, text, site.origin(), "secret token");
  // Set between the two uploads: the first gets the fake site's own reply, the second this
  // refusal.
  site.set_handler([](const RecordedRequest&) {
    return FakeReply{401, R"({"error":"Pairing expired"})"};
  });
  const auto refused = site_upload(*http, text, site.origin(), "secret token");
  // Closed before any check that can end the test early, so a failure does not leave the log open,
  // and before the file is read back.
  close_log();

  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, Json({{"characters", 0}}));
  EXPECT_EQ(refused, std::unexpected(SiteError{401, "Pairing expired"}));
  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/api/dezezaviv");
  EXPECT_EQ(requests[0].body, expected_body);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret token");
  EXPECT_EQ(requests[0].header_count("Content-Type"), 1u);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "DadideviViradoroz/0.3.3");
  const std::string log = read_test_file(dir / "program.log");
  // An upload leaves request.body empty, so a log line that took its size from there would say 0
  // bytes; the size has to come from the body source. The 16 bytes answered are {"characters":0}.
  EXPECT_NE(log.find(fmt::format("upload to {}/api/dezezaviv ({} bytes): answered 200 (16 bytes)",
                                 site.origin(), expected_body.size())),
            std::string::npos)
      << log;
}

}  // namespace
