#include "sync/pairing.h"

#include <gtest/gtest.h>

#include <future>

#include "state/settings.h"
#include "support/hostile_replies.h"
#include "support/sync_fixture.h"
#include "sync/sync_cycle.h"

namespace {

// Answers claims with `claim` and uploads with one character each.
FakeSite::Handler site_answering(FakeReply claim) {
  return [claim](const RecordedRequest& request) {
    if (SyncFixture::body_of(request).value("action", "") == "claim") return claim;
    return FakeReply{200, R"({"characters":1})"};
  };
}

using Pairing = SyncFixture;

TEST(PairCodeFromWindow, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ABCD2345", "ABCD2345"},
      {"  ABCD2345\n", "ABCD2345"},
      {"\t AB CD \r\n", "AB CD"},
      {"\u00A0\u3000ABCD\u2003\u202F", "ABCD"},
      {"   ", ""},
      {"", ""},
      {"\u200BABCD", "\u200BABCD"},  // a zero-width space is not white space
  };
  for (const auto& [code, trimmed] : cases) EXPECT_EQ(pair_code_from_window(code), trimmed);
}

TEST_F(Pairing, ClaimCarriesTheCodeAsGivenAndNoToken) {
  pair_with_token("old");
  site.set_handler(site_answering({200, R"({"token":"new"})"}));

  ASSERT_TRUE(pair_with_code(app, " AB cd\t"));

  const auto claims = requests_with_action("claim");
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(claims[0].body, "{\"action\":\"claim\",\"pairCode\":\" AB cd\\t\"}");
  EXPECT_EQ(claims[0].header_count("Authorization"), 0u);
  EXPECT_EQ(claims[0].path, "/api/dezezaviv");
}

TEST_F(Pairing, NewPairingReplacesTheTokenAndUploadsEverySavedFileOnce) {
  pair_with_token("old");
  const auto game = add_game_dir("_retail_");
  add_saved_file(game, "A", "a");
  add_saved_file(game, "B", "b");
  site.set_handler(site_answering({200, R"({"characters":1})"}));
  ASSERT_EQ(run_sync(app, false)->characters, 2u);  // both recorded under the old token
  app.state.with_locked([](AppRecord& record) { record.status.last_error = "old problem"; });
  const auto before = site.requests().size();
  const auto events_before = shell.events_named("status").size();

  site.set_handler(site_answering({200, R"({"token":"fresh","extra":1})"}));
  ASSERT_TRUE(pair_with_code(app, "CODE"));

  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), before + 3);
  EXPECT_EQ(body_of(requests[before])["action"], "claim");
  for (std::size_t i = before + 1; i < requests.size(); ++i) {
    EXPECT_EQ(body_of(requests[i])["action"], "upload");
    EXPECT_EQ(requests[i].header("Authorization"), "Bearer fresh");
  }
  const Status status = status_snapshot(app.state);
  EXPECT_TRUE(status.paired);
  EXPECT_EQ(status.last_error, std::nullopt);
  EXPECT_EQ(status.last_sync, "Sent 2 characters from 2 files");
  EXPECT_EQ(load_settings(app.settings_file).token, "fresh");
  // One status for the pairing, one for the forced cycle's result.
  const auto events = shell.events_named("status");
  ASSERT_EQ(events.size(), events_before + 2);
  EXPECT_NE(events[events_before].find(R"("paired":true)"), std::string::npos);
  EXPECT_NE(events[events_before].find(R"("last_error":null)"), std::string::npos);

  // Recorded under the new token: the next unforced cycle sends nothing.
  EXPECT_EQ(run_sync(app, false)->characters, 0u);
  EXPECT_EQ(site.requests().size(), before + 3);
}

// The pairing could not be saved (a full disk, a folder made read-only): the window must go on
// saying so after the sync that follows, or the pairing vanishes at the next start unexplained.
TEST_F(Pairing, AFailedSaveStaysInViewThroughTheSyncThatFollows) {
  add_saved_file(add_game_dir("_retail_"), "A", "a");
  app.settings_file = dir / "a file, not a folder" / "config.json";
  write_test_file(dir / "a file, not a folder", "");
  site.set_handler(site_answering({200, R"({"token":"fresh"})"}));

  ASSERT_TRUE(pair_with_code(app, "CODE"));

  const Status status = status_snapshot(app.state);
  EXPECT_EQ(status.last_sync, "Sent 1 character from 1 file");
  ASSERT_TRUE(status.last_error);
  EXPECT_TRUE(status.last_error->starts_with("Couldn't save the settings (")) << *status.last_error;
}

TEST_F(Pairing, AnEmptyTokenIsStillAToken) {
  const auto game = add_game_dir("_retail_");
  add_saved_file(game, "A", "a");
  site.set_handler(site_answering({200, R"({"token":""})"}));

  ASSERT_TRUE(pair_with_code(app, "CODE"));

  EXPECT_TRUE(status_snapshot(app.state).paired);
  EXPECT_EQ(load_settings(app.settings_file).token, "");
  const auto uploads = requests_with_action("upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].header_count("Authorization"), 1u);
  // The value is "Bearer " with nothing after it; the server trims the trailing blank.
  EXPECT_EQ(uploads[0].header("Authorization").substr(0, 6), "Bearer");
  EXPECT_LE(uploads[0].header("Authorization").size(), 7u);
}

TEST_F(Pairing, RefusedOrTokenlessAnswersLeaveAnExistingPairingIntact) {
  pair_with_token("kept");
  const auto game = add_game_dir("_retail_");
  add_saved_file(game, "A", "a");
  const std::string file_before = read_test_file(*app.settings_file);
  const Status status_before = status_snapshot(app.state);

  struct Case {
    FakeReply claim;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{200, R"({"token":5})"}, "The site didn't send a token"},
      {{200, R"({"token":null})"}, "The site didn't send a token"},
      {{200, R"({"token":"T1\r\nX-Injected: yes"})"}, "The site sent a token this app can't use"},
      {{200, R"({"token":"T2\nX-Injected: yes"})"}, "The site sent a token this app can't use"},
      {{200, R"({"token":"T3\u0000HIDDEN"})"}, "The site sent a token this app can't use"},
      {{200, R"({"token":"T4 T4"})"}, "The site sent a token this app can't use"},
      {{200, R"({"token":"T5\u00e9"})"}, "The site sent a token this app can't use"},
      {{200, R"({"token":"T6\u007f"})"}, "The site sent a token this app can't use"},
      {{200, R"({"pairing":"x"})"}, "The site didn't send a token"},
      {{200, R"(["token"])"}, "The site didn't send a token"},
      {{200, ""}, "The site didn't send a token"},
      {{200, "<html>", "text/html"}, "The site didn't send a token"},
      {deeply_nested_reply(), "The site didn't send a token"},
      {redirect_reply("https://elsewhere.test/claim"),
       "The site answered with a redirect to https://elsewhere.test/claim"},
      {{401, R"({"error":"That code has expired."})"}, "That code has expired."},
      {{500, R"({"error":42})"}, "The website had a problem (error 500)"},
      {{400, R"({"error":""})"}, "The website refused the request (error 400)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.claim.body.substr(0, 80));
    site.set_handler(site_answering(c.claim));
    EXPECT_EQ(pair_with_code(app, "CODE"), std::unexpected(c.message));
    // The window keeps the reason beside the pairing, and says the old one still holds.
    EXPECT_EQ(status_snapshot(app.state).pairing_error,
              c.message + " Your current pairing is kept.");
    EXPECT_EQ(Json::parse(shell.events_named("status").back())["pairing_error"],
              c.message + " Your current pairing is kept.");
  }

  Status status_after = status_snapshot(app.state);
  status_after.pairing_error.reset();
  EXPECT_EQ(status_after, status_before);
  EXPECT_EQ(read_test_file(*app.settings_file), file_before);
  EXPECT_EQ(shell.events_named("status").size(), cases.size());
  EXPECT_TRUE(requests_with_action("upload").empty());

  // A pairing that works takes the old reason away.
  site.set_handler(site_answering({200, R"({"token":"next"})"}));
  ASSERT_TRUE(pair_with_code(app, "CODE"));
  EXPECT_EQ(status_snapshot(app.state).pairing_error, std::nullopt);
}

TEST_F(Pairing, UnreachableSiteGivesTheClientsMessage) {
  std::string origin;
  {
    FakeSite closed;
    origin = closed.origin();
  }
  app.state.with_locked([&](AppRecord& record) { record.settings.site = origin; });
  const auto result = pair_with_code(app, "CODE");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Couldn't reach " + origin + ": ")) << result.error();
  EXPECT_FALSE(status_snapshot(app.state).paired);
}

TEST_F(Pairing, SucceedsEvenWhenTheForcedSyncIsRefusedWith401) {
  const auto game = add_game_dir("_retail_");
  add_saved_file(game, "A", "a");
  site.set_handler([](const RecordedRequest& request) {
    if (SyncFixture::body_of(request)["action"] == "claim")
      return FakeReply{200, R"({"token":"t"})"};
    return FakeReply{401, R"({"error":"Account closed"})"};
  });

  EXPECT_TRUE(pair_with_code(app, "CODE"));

  const Status status = status_snapshot(app.state);
  EXPECT_FALSE(status.paired);
  EXPECT_EQ(status.last_error, "Account closed");
  EXPECT_EQ(load_settings(app.settings_file).token, std::nullopt);
}

// A pairing made while an upload with the old token is on its way: the site's late 401 to that
// upload refuses the old token, and the new pairing stays.
TEST_F(Pairing, ALate401ForTheOldTokenLeavesTheNewPairing) {
  pair_with_token("old");
  const auto game = add_game_dir("_retail_");
  add_saved_file(game, "A", "a");
  site.set_handler([this](const RecordedRequest& request) {
    const Json body = body_of(request);
    if (body.value("action", "") == "claim") return FakeReply{200, R"({"token":"new"})"};
    if (request.header("Authorization") == "Bearer old") {
      // The player pairs again before the site answers this upload.
      EXPECT_TRUE(std::async(std::launch::async, [this] { return pair_with_code(app, "CODE"); })
                      .get());
      return FakeReply{401, R"({"error":"This PC was unlinked on the site."})"};
    }
    return FakeReply{200, R"({"characters":1})"};
  });

  // The answer was for the pairing that has since been replaced: it is dropped.
  EXPECT_EQ(run_sync(app, false),
            std::unexpected(std::string("The pairing changed while the files were being sent")));

  EXPECT_EQ(settings_snapshot(app.state).token, "new");
  EXPECT_EQ(load_settings(app.settings_file).token, "new");
  EXPECT_TRUE(status_snapshot(app.state).paired);

  // A 401 to the current token still unpairs.
  site.set_handler([](const RecordedRequest&) {
    return FakeReply{401, R"({"error":"This PC was unlinked on the site."})"};
  });
  EXPECT_FALSE(run_sync(app, true));
  EXPECT_EQ(settings_snapshot(app.state).token, std::nullopt);
  EXPECT_FALSE(status_snapshot(app.state).paired);
}

}  // namespace
