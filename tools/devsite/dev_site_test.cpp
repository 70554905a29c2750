/*
 * Drives a DevSite through real HTTP requests on the loopback interface and checks the statuses,
 * JSON answers and pages that come back. The fixture gives each test a fresh site with its own
 * server, so a code, token or upload in one test is not seen by another. Tests that upload first
 * trade the current pairing code for a token, post with that token, then fetch the page that
 * should show the result. The site object behind the server is also read directly, for its current
 * code, tokens and last upload. The download tests build their own site and server instead of
 * using the fixture.
 */
#include "dev_site.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>

#include "dev_site_server.h"
#include "support/temp_dir.h"

namespace {

struct Answer {
  // Stays 0 when no HTTP answer arrived, which matches none of the statuses the tests expect.
  int status = 0;
  Json body;
};

class DevSiteTest : public ::testing::Test {
 protected:
  // With no port given the server takes a free one, so the helpers ask server.port() for the
  // number. A failed start is recorded here but does not end the test.
  DevSiteTest() { EXPECT_TRUE(server.start()); }

  Answer post(const std::string& body, const std::string& token = "", bool bearer = true) {
    httplib::Client client("127.0.0.1", server.port());
    httplib::Headers headers;
    // An empty token sends no header either; `bearer` exists so that a test can hold a valid token
    // and still leave the header out.
    if (bearer && !token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const auto result = client.Post("/api/dezezaviv", headers, body, "application/json");
    if (!result) return {};
    return {result->status, parse_json_or_null(result->body)};
  }

  std::string get(const std::string& path, int expected_status = 200) {
    httplib::Client client("127.0.0.1", server.port());
    const auto result = client.Get(path);
    // Without an answer the status is not checked; the text returned makes a search for page
    // content fail in the caller.
    if (!result) return "(no answer)";
    EXPECT_EQ(result->status, expected_status) << path;
    return result->body;
  }

  // Uses up the site's current code, so a test that needs the old code must copy it before calling
  // this.
  std::string pair() {
    const Answer answer = post(Json{{"action", "claim"}, {"pairCode", site.pairing_code()}}.dump());
    EXPECT_EQ(answer.status, 200);
    return answer.body.value("token", "");
  }

  // Json does the quoting, so Lua text with quotes or line breaks arrives unchanged.
  static Json upload_of(const std::string& lua) { return Json{{"action", "upload"}, {"lua", lua}}; }

  // 1 MiB and 1,000,000 instructions: a runaway chunk ends quickly. The count is taken every 1000
  // instructions and must exceed the limit, so an endless loop stops at 1,001,000.
  DevSite site{LuaLimits{std::size_t{1} << 20, 1'000'000}};
  // Declared after `site` because it keeps a reference to it: members are destroyed in reverse
  // order, so the server goes first.
  DevSiteServer server{site};
};

TEST_F(DevSiteTest, ACodePairsOnceAsTypedAndTheSettingsPageShowsTheNextOne) {
  // A copy, because a successful claim replaces the site's code and the old one is tried again
  // below.
  const std::string code = site.pairing_code();
  ASSERT_EQ(code.size(), 8u);
  EXPECT_NE(get("/settings").find("href=\"dadideviviradoroz://pair?code=" + code + "\""),
            std::string::npos);

  // The claim further down still succeeds with `code`, so a wrong guess must not use up the real
  // code.
  const Answer wrong = post(R"({"action":"claim","pairCode":"NOPE1234"})");
  EXPECT_EQ(wrong.status, 400);
  EXPECT_TRUE(wrong.body["error"].is_string());

  // People type codes in lower case and with the space the page shows.
  std::string typed = code.substr(0, 4) + " " + code.substr(4);
  // The cast to unsigned char is needed because std::tolower is undefined for negative char
  // values.
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const Answer claimed = post(Json{{"action", "claim"}, {"pairCode", typed}}.dump());
  ASSERT_EQ(claimed.status, 200);
  ASSERT_TRUE(claimed.body["token"].is_string());
  EXPECT_EQ(site.tokens(), std::vector<std::string>{claimed.body["token"].get<std::string>()});

  // A used code gets the same 400 as one that was never given out.
  EXPECT_EQ(post(Json{{"action", "claim"}, {"pairCode", code}}.dump()).status, 400);
  EXPECT_NE(site.pairing_code(), code);
  EXPECT_NE(
      get("/settings").find(site.pairing_code().substr(0, 4) + " " + site.pairing_code().substr(4)),
      std::string::npos);
}

TEST_F(DevSiteTest, UploadsAndHellosNeedAKnownToken) {
  const std::string token = pair();
  struct Case {
    const char* what;
    std::string token;
    // False in the "no header" case, which still carries the valid token: the missing header alone
    // must lead to 401.
    bool bearer;
    int status;
  };
  const std::vector<Case> cases = {
      {"known token", token, true, 200},
      {"no header", token, false, 401},
      {"unknown token", "dev-guess", true, 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both actions run for each case, which makes six requests; checking only the upload would
    // miss a hello that skips the token check.
    for (const Json& body :
         {upload_of("DadideviViradorozSyncDB = {}"), Json{{"action", "hello"}}}) {
      const Answer answer = post(body.dump(), c.token, c.bearer);
      EXPECT_EQ(answer.status, c.status) << body.dump();
      if (c.status == 401) {
        EXPECT_TRUE(answer.body["error"].is_string());
      }
    }
  }
  // The token that got 200 above must now get 401, so a token is looked up on each request.
  site.revoke_tokens();
  EXPECT_EQ(post(upload_of("DadideviViradorozSyncDB = {}").dump(), token).status, 401);
  EXPECT_EQ(post(R"({"action":"hello"})", token).status, 401);
}

TEST_F(DevSiteTest, AnUploadIsCountedAndListedOnTheJourneyPage) {
  const std::string token = pair();
  // Has to come before the upload, since the page shows the site's last upload from then on.
  EXPECT_NE(get("/journey").find("Nothing uploaded yet"), std::string::npos);

  TempDir folder;
  const auto file = folder / "saved.lua";
  // Needs a lua5.1 program on the PATH. The single quotes keep paths with spaces whole in the
  // shell.
  const std::string command =
      std::string("lua5.1 '") + TD_SAVED_FILE_MAKER + "' '" + file.native() + "' --time=1700000000";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Answer answer = post(upload_of(read_test_file(file)).dump(), token);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, (Json{{"characters", 2}}));

  const std::string page = get("/journey");
  // Whole rows are matched, so a change in column order, in the ", " between professions or in the
  // rank/max form fails here as well as a wrong value.
  for (const char* row : {"<tr><td>Arin Vale</td><td>Emberfall</td><td>18</td><td>Warrior</td>"
                          "<td>Mining 70/150, Cooking 30/75</td><td>15</td></tr>",
                          "<tr><td>Mira Thorn</td><td>Emberfall</td><td>34</td><td>Mage</td>"
                          "<td>Tailoring 220/225, Enchanting 180/300</td><td>12</td></tr>"}) {
    EXPECT_NE(page.find(row), std::string::npos) << row << "\n" << page;
  }
  EXPECT_NE(page.find("Last upload: 2 characters"), std::string::npos);
}

TEST_F(DevSiteTest, TheJourneyPageEscapesWhatTheUploadSays) {
  const std::string token = pair();
  // Each value takes another way to the page: '<b>' is no known class token, so class_name() hands
  // it on as it is, and '&' goes through the joined profession text.
  const Answer answer = post(
      upload_of("DadideviViradorozSyncDB = {characters = {x = {name = '<script>alert(1)</script>',"
                " realm = 'a\"b', class = '<b>', professions = {{name = '&', rank = 1}}}}}")
          .dump(),
      token);
  ASSERT_EQ(answer.status, 200);
  const std::string page = get("/journey");
  // These searches work because the page's own markup has neither tag; "<body>" does not contain
  // "<b>".
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("a&quot;b"), std::string::npos);
  // A rank without a max gives "& 1", with no slash, before escaping.
  EXPECT_NE(page.find("&amp; 1"), std::string::npos);
}

TEST_F(DevSiteTest, MalformedRequestsGetAnErrorText) {
  // A valid token keeps the cases from ending in 401 before their body is judged.
  const std::string token = pair();
  const auto last_before = site.last_upload();
  struct Case {
    std::string body;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"not json", "The request is not a JSON object"},
      {"[1]", "The request is not a JSON object"},
      {R"({"lua":"x"})", "The request names no action"},
      {R"({"action":"dance"})", "Unknown action: dance"},
      {R"({"action":"upload"})", "The upload has no saved file text"},
      {R"({"action":"upload","lua":7})", "The upload has no saved file text"},
      {R"({"action":"upload","lua":"DadideviViradorozSyncDB = {"})",
       "The saved file couldn't be read: "},
      {R"({"action":"upload","lua":"while true do end"})", "The saved file takes too long"},
      {R"({"action":"claim"})", "The request has no pairing code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const Answer answer = post(c.body, token);
    EXPECT_EQ(answer.status, 400);
    ASSERT_TRUE(answer.body["error"].is_string());
    // A prefix is enough: after "couldn't be read: " comes the message Lua itself made.
    EXPECT_TRUE(answer.body["error"].get<std::string>().starts_with(c.error_start))
        << answer.body.dump();
  }
  // Comparing presence is enough here, because this test makes no successful upload.
  EXPECT_EQ(site.last_upload().has_value(), last_before.has_value());
}

TEST_F(DevSiteTest, AnswersOnlyRequestsNamingLoopback) {
  httplib::Client client("127.0.0.1", server.port());
  const auto result = client.Get("/settings", {{"Host", "attacker.example:80"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 403);
  EXPECT_EQ(result->body.find(site.pairing_code()), std::string::npos);

  for (const char* host : {"127.0.0.1", "127.0.0.1:8080", "localhost:1", "[::1]:80"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const char* host : {"", "127.0.0.2", "localhost.example", "[::1]x", "example.com:80"}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

TEST_F(DevSiteTest, StartingAgainOnTheSamePortKeepsThePairing) {
  const std::string token = pair();
  const int port = server.port();
  server.stop();
  // Shows that stop() really closed the port, so the start below is a new one.
  httplib::Client down("127.0.0.1", port);
  EXPECT_FALSE(down.Get("/journey"));
  ASSERT_EQ(server.start(port), port);
  // Tokens live in the site and not in the server, so one given out before the stop still works.
  EXPECT_EQ(post(R"({"action":"hello"})", token).status, 200);
}

TEST(DevSiteDownloads, ServesTheManifestAndPackagesFromItsFolderOnly) {
  TempDir folder;
  write_test_file(folder / "downloads" / "latest.json", R"({"version":"0.3.4"})");
  write_test_file(folder / "downloads" / "tolmarin-dezezaviv", "package bytes");
  // This file and outside.txt really exist, so a 404 for them below means they were refused and
  // not just absent.
  write_test_file(folder / "downloads" / ".hidden", "secret");
  write_test_file(folder / "outside.txt", "outside");
  DevSite site;
  DevSiteServer server(site, folder / "downloads");
  ASSERT_TRUE(server.start());
  httplib::Client client("127.0.0.1", server.port());

  const auto manifest = client.Get("/download/dezezaviv/latest.json");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->status, 200);
  EXPECT_EQ(manifest->body, R"({"version":"0.3.4"})");
  EXPECT_EQ(manifest->get_header_value("Content-Type"), "application/json");
  const auto package = client.Get("/download/dezezaviv/tolmarin-dezezaviv");
  ASSERT_TRUE(package);
  EXPECT_EQ(package->body, "package bytes");

  // "%2F" is an encoded slash: once decoded, the name is "../outside.txt", the same step out of
  // the folder as the plain path after it.
  for (const char* path : {"/download/dezezaviv/.hidden", "/download/dezezaviv/..%2Foutside.txt",
                           "/download/dezezaviv/../outside.txt", "/download/dezezaviv/missing"}) {
    // The server has to answer each path with a 404; a dropped connection fails the test.
    const auto refused = client.Get(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 404) << path;
    EXPECT_EQ(refused->body.find("outside"), std::string::npos);
    EXPECT_EQ(refused->body.find("secret"), std::string::npos);
  }
}

// With no folder the path still gets an ordinary 404, which a client can tell from a server that
// is down.
TEST(DevSiteDownloads, WithoutAFolderThereIsNoManifest) {
  DevSite site;
  DevSiteServer server(site);
  ASSERT_TRUE(server.start());
  httplib::Client client("127.0.0.1", server.port());
  const auto manifest = client.Get("/download/dezezaviv/latest.json");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->status, 404);
}

}  // namespace
