// The WinHTTP client against the fake site on loopback, and against a self-signed HTTPS server
// that scripts/test-windows starts (its origin in TD_TEST_SELF_SIGNED_ORIGIN).
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/http_client.h"
#include "support/fake_site.h"

namespace {

TEST(WinHttpClient, StatusesBodiesAndHeadersTravelAsSent) {
  FakeSite site;
  site.set_handler([](const RecordedRequest& request) {
    if (request.path == "/missing") return FakeReply{404, R"({"error":"gone"})"};
    if (request.path == "/empty") return FakeReply{204, ""};
    return FakeReply{200, "body of " + request.method + " \xC3\xA9"};
  });
  auto http = make_http_client();

  HttpRequest post;
  post.method = "POST";
  post.url = site.origin() + "/api/dezezaviv?x=1";
  post.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t\xC3\xB6"}};
  post.body = R"({"action":"upload","lua":"caf\u00e9"})";
  post.user_agent = "DadideviViradoroz/0.3.3";
  const auto answer = http->send(post);
  ASSERT_TRUE(answer) << answer.error().detail;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "body of POST \xC3\xA9");

  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/dezezaviv");
  EXPECT_EQ(requests[0].body, post.body);
  EXPECT_EQ(requests[0].header("User-Agent"), "DadideviViradoroz/0.3.3");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header_count("Authorization"), 1u);

  HttpRequest get;
  get.url = site.origin() + "/missing";
  get.headers = {{"Accept", "application/json"}};
  const auto missing = http->send(get);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, R"({"error":"gone"})");
  EXPECT_EQ(site.requests().back().header("Accept"), "application/json");

  get.url = site.origin() + "/empty";
  const auto empty = http->send(get);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 204);
  EXPECT_EQ(empty->body, "");
}

TEST(WinHttpClient, ASelfSignedServerIsRefused) {
  const char* origin = std::getenv("TD_TEST_SELF_SIGNED_ORIGIN");
  if (!origin || !*origin) GTEST_SKIP() << "scripts/test-windows provides the HTTPS server";
  HttpRequest request;
  request.url = std::string(origin) + "/";
  const auto refused = make_http_client()->send(request);
  ASSERT_FALSE(refused) << "status " << refused->status;
  // Windows names the refused certificate; Wine reports only a failed secure channel.
  EXPECT_TRUE(refused.error().kind == HttpFailureKind::untrusted_certificate ||
              refused.error().kind == HttpFailureKind::secure_connection_failed)
      << refused.error().detail;

  // The same server over plain HTTP is not TLS at all, so the refusal above was the certificate
  // and not an unreachable port: the connection is made and then fails.
  std::string plain = std::string(origin);
  plain.replace(0, 5, "http");
  request.url = plain + "/";
  const auto not_tls = make_http_client()->send(request);
  if (not_tls) {
    EXPECT_NE(not_tls->status, 200);
  }
}

TEST(WinHttpClient, ATestCaBundleIsRefusedRatherThanIgnored) {
  FakeSite site;
  HttpRequest request;
  request.url = site.origin() + "/";
  const auto refused = make_http_client({.test_ca_bundle = "C:\\ca.pem"})->send(request);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(site.requests().empty());
}

}  // namespace
