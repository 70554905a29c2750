#include "sync/sync_cycle.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/path_text.h"
#include "state/settings.h"
#include "support/hostile_replies.h"
#include "support/sync_fixture.h"

namespace {

FakeReply characters(int count) { return {200, "{\"characters\":" + std::to_string(count) + "}"}; }

// The characters a cycle sent, or the message of the failure that ended it.
std::expected<std::uint64_t, std::string> characters_sent(
    const std::expected<SyncOutcome, std::string>& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return outcome->characters;
}

using SyncCycle = SyncFixture;

TEST_F(SyncCycle, WithoutTokenNothingHappensEvenWhenForced) {
  const auto game = add_game_dir("_retail_");
  add_saved_file(game, "ACCOUNT1", "DadideviViradorozSyncDB = {}\n");
  app.state.with_locked([](AppRecord& record) { record.status.last_error = "old"; });
  const Status before = status_snapshot(app.state);

  EXPECT_EQ(characters_sent(run_sync(app, true)), 0u);
  EXPECT_EQ(characters_sent(run_sync(app, false)), 0u);
  EXPECT_EQ(status_snapshot(app.state), before);
  EXPECT_TRUE(shell.events().empty());
  EXPECT_TRUE(site.requests().empty());
}

// Nothing was sent, so the result line stays as it was: "Sent 0 characters" would say otherwise.
// A forced cycle that meets no failure still clears an error it has outlived.
TEST_F(SyncCycle, NothingToSendLeavesTheResultLineAndSaysSoInItsOutcome) {
  pair_with_token("tok");
  const auto game = add_game_dir("_retail_");
  app.state.with_locked([](AppRecord& record) {
    record.status.last_error = "old problem";
    record.status.last_sync = "Sent 2 characters from 1 file";
    record.status.last_sync_at = 1234;
  });

  EXPECT_EQ(run_sync(app, false), SyncOutcome{});
  EXPECT_TRUE(shell.events().empty());
  EXPECT_EQ(status_snapshot(app.state).last_error, "old problem");

  EXPECT_EQ(run_sync(app, true), SyncOutcome{});
  Status status = status_snapshot(app.state);
  EXPECT_EQ(status.last_sync, "Sent 2 characters from 1 file");
  EXPECT_EQ(status.last_sync_at, 1234u);
  EXPECT_EQ(status.last_error, std::nullopt);
  EXPECT_EQ(shell.events_named("status").size(), 1u);

  // A file whose content cannot be read is found but not sent.
  add_saved_file(game, "A", "cut \xEF\xBF");
  EXPECT_EQ(run_sync(app, true), (SyncOutcome{0, 0, 1}));
  status = status_snapshot(app.state);
  EXPECT_EQ(status.last_sync, "Sent 2 characters from 1 file");
  EXPECT_TRUE(site.requests().empty());
}

TEST(SyncResultLine, CountsCharactersAndFilesEachWithItsOwnPlural) {
  const std::vector<std::pair<SyncOutcome, std::string>> cases = {
      {{0, 1, 1}, "Sent 0 characters from 1 file"},
      {{1, 1, 3}, "Sent 1 character from 1 file"},
      {{2, 2, 2}, "Sent 2 characters from 2 files"},
      {{1000001, 3, 3}, "Sent 1000001 characters from 3 files"},
  };
  for (const auto& [outcome, line] : cases) EXPECT_EQ(sync_result_line(outcome), line);
}

TEST_F(SyncCycle, UploadsEachFileWholeAndAddsUpTheCharacters) {
  pair_with_token("secret");
  const auto retail = add_game_dir("_retail_");
  const auto classic = add_game_dir("_classic_");
  // Quotes, backslashes, a NUL, a tab and non-ASCII text must reach the site unchanged.
  const std::string first = "DadideviViradorozSyncDB = {\n\t[\"a\\\"b\"] = \"Ærin\\0\",\n}\n";
  const std::string second = std::string("DadideviViradorozSyncDB = {}\r\n\0x", 33);
  add_saved_file(retail, "ACCOUNT1", first);
  add_saved_file(classic, "ACCOUNT2", second);
  site.set_handler([&](const RecordedRequest& request) {
    return characters(body_of(request)["lua"] == first ? 2 : 3);
  });

  EXPECT_EQ(characters_sent(run_sync(app, false)), 5u);

  const auto uploads = requests_with_action("upload");
  ASSERT_EQ(uploads.size(), 2u);
  Json expected_first = Json::object();
  expected_first["action"] = "upload";
  expected_first["lua"] = first;
  EXPECT_EQ(uploads[0].body, to_compact_json(expected_first));
  EXPECT_EQ(body_of(uploads[1])["lua"], second);
  for (const auto& upload : uploads) {
    EXPECT_EQ(upload.path, "/api/dezezaviv");
    EXPECT_EQ(upload.header("Authorization"), "Bearer secret");
  }
  const Status status = status_snapshot(app.state);
  EXPECT_EQ(status.last_sync, "Sent 5 characters from 2 files");
  EXPECT_EQ(status.last_sync_at, clock.now_secs());
}

TEST_F(SyncCycle, UnchangedFilesWaitUntilTheyChangeOrTheCycleIsForced) {
  pair_with_token("tok");
  const auto game = add_game_dir("_retail_");
  const auto a = add_saved_file(game, "A", "a");
  add_saved_file(game, "B", "b");
  site.set_handler([](const RecordedRequest&) { return characters(1); });

  EXPECT_EQ(characters_sent(run_sync(app, false)), 2u);
  EXPECT_EQ(requests_with_action("upload").size(), 2u);
  const auto events_after_first = shell.events().size();

  // Nothing changed: nothing is sent and, with a total of 0, nothing is written or sent out.
  const Status before = status_snapshot(app.state);
  clock.advance(std::chrono::seconds(60));
  EXPECT_EQ(characters_sent(run_sync(app, false)), 0u);
  EXPECT_EQ(requests_with_action("upload").size(), 2u);
  EXPECT_EQ(status_snapshot(app.state), before);
  EXPECT_EQ(shell.events().size(), events_after_first);

  touch_later(a);
  EXPECT_EQ(characters_sent(run_sync(app, false)), 1u);
  const auto uploads = requests_with_action("upload");
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(body_of(uploads[2])["lua"], "a");
  EXPECT_EQ(status_snapshot(app.state).last_sync, "Sent 1 character from 1 file");

  EXPECT_EQ(characters_sent(run_sync(app, true)), 2u);
  EXPECT_EQ(requests_with_action("upload").size(), 5u);
}

TEST_F(SyncCycle, AFailedUploadEndsTheCycleAndKeepsWhatWasSentBefore) {
  pair_with_token("tok");
  const std::vector<std::filesystem::path> files = {add_game_dir("one"), add_game_dir("two"),
                                                    add_game_dir("three")};
  std::vector<std::string> texts = {"first", "second", "third"};
  for (std::size_t i = 0; i < files.size(); ++i) add_saved_file(files[i], "A", texts[i]);
  app.state.with_locked([](AppRecord& record) {
    record.status.last_sync = "Sent 7 characters from 1 file";
    record.status.last_sync_at = 1234;
  });
  bool failing = true;
  site.set_handler([&](const RecordedRequest& request) {
    if (failing && body_of(request)["lua"] == "second") {
      return FakeReply{500, "<h1>oops</h1>", "text/html"};
    }
    return characters(4);
  });

  EXPECT_EQ(characters_sent(run_sync(app, false)),
            std::unexpected(std::string("The website had a problem (error 500)")));
  auto uploads = requests_with_action("upload");
  ASSERT_EQ(uploads.size(), 2u);  // the third was not attempted
  Status status = status_snapshot(app.state);
  EXPECT_EQ(status.last_error, "The website had a problem (error 500)");
  EXPECT_EQ(status.last_sync, "Sent 7 characters from 1 file");
  EXPECT_EQ(status.last_sync_at, 1234u);
  EXPECT_TRUE(status.paired);
  EXPECT_EQ(shell.events_named("status").size(), 1u);

  // The next cycle, once the failed file's wait is over, sends only what is still owed: the first
  // file stays recorded.
  failing = false;
  clock.advance(upload_retry_delay(1));
  EXPECT_EQ(characters_sent(run_sync(app, false)), 8u);
  uploads = requests_with_action("upload");
  ASSERT_EQ(uploads.size(), 4u);
  EXPECT_EQ(body_of(uploads[2])["lua"], "second");
  EXPECT_EQ(body_of(uploads[3])["lua"], "third");
  status = status_snapshot(app.state);
  EXPECT_EQ(status.last_error, std::nullopt);
  EXPECT_EQ(status.last_sync, "Sent 8 characters from 2 files");
}

TEST_F(SyncCycle, Answer401UnpairsAndTheNextCycleStopsAtOnce) {
  pair_with_token("revoked");
  const auto game = add_game_dir("_retail_");
  add_saved_file(game, "A", "a");
  add_saved_file(game, "B", "b");
  site.set_handler([](const RecordedRequest&) {
    return FakeReply{401, R"({"error":"This PC was unlinked on the site."})"};
  });

  EXPECT_EQ(characters_sent(run_sync(app, true)),
            std::unexpected(std::string("This PC was unlinked on the site.")));
  EXPECT_EQ(requests_with_action("upload").size(), 1u);
  const Status status = status_snapshot(app.state);
  EXPECT_FALSE(status.paired);
  EXPECT_EQ(status.last_error, "This PC was unlinked on the site.");
  EXPECT_EQ(status.last_sync, std::nullopt);
  EXPECT_EQ(load_settings(app.settings_file).token, std::nullopt);
  EXPECT_EQ(settings_snapshot(app.state).token, std::nullopt);
  const auto events = shell.events_named("status");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(R"("paired":false)"), std::string::npos);

  EXPECT_EQ(characters_sent(run_sync(app, true)), 0u);
  EXPECT_EQ(site.requests().size(), 1u);
}

// Only the site's own answer says the file arrived: anything else (a proxy's page, an empty 204,
// some other object) is a failure that waits and tries again.
TEST_F(SyncCycle, AnAnswerThatIsNotTheSitesIsAFailureThatWaits) {
  pair_with_token("tok");
  const auto game = add_game_dir("_retail_");
  const auto file = add_saved_file(game, "A", "a");
  const std::vector<FakeReply> replies = {
      {200, R"({"characters":-3})"}, {200, R"({"characters":1.5})"},
      {200, R"({"characters":"3"})"}, {200, R"({"characters":null})"},
      {200, R"({"ok":true})"},        {200, "[3]"},
      {204, ""},                      {200, "<html>ok</html>", "text/html"},
      {200, R"({"characters":2.0})"}, {200, R"({"characters":1e400})"},
  };
  for (std::size_t n = 0; n < replies.size(); ++n) {
    const FakeReply& reply = replies[n];
    SCOPED_TRACE(reply.body);
    site.set_handler([&](const RecordedRequest&) { return reply; });
    touch_later(file, static_cast<int>(n) + 1);
    const auto before = site.requests().size();
    EXPECT_EQ(characters_sent(run_sync(app, false)),
              std::unexpected(std::string("The site's answer wasn't one this app understands")));
    EXPECT_EQ(site.requests().size(), before + 1);
    EXPECT_EQ(status_snapshot(app.state).last_error,
              "The site's answer wasn't one this app understands");
    // Owed still: sent again once its wait is over.
    EXPECT_EQ(run_sync(app, false), (SyncOutcome{0, 0, 1}));
    clock.advance(upload_retry_delay(1));
    site.set_handler([](const RecordedRequest&) { return characters(0); });
    EXPECT_EQ(run_sync(app, false), (SyncOutcome{0, 1, 1}));
  }
}

// Some setups have the game write a saved file in place: one written less than a second ago may
// be half-written. A cycle waits for it to settle once, forced or not; if it is still being written
// then, it waits for a later cycle, and the loop is told when to come back for it. A last-write
// time ahead of the clock says nothing, and does not hold the file back.
TEST_F(SyncCycle, AFileStillBeingWrittenIsSentOnceItHasSettled) {
  pair_with_token("tok");
  const auto game = add_game_dir("_retail_");
  const auto file = add_saved_file(game, "A", "a");
  std::size_t uploads = 0;
  site.set_handler([&](const RecordedRequest&) {
    ++uploads;
    return characters(1);
  });
  // Some C++ libraries set last-write times in whole seconds (mingw's): "just now" is then up to a
  // second earlier, and the waits below are as much shorter.
  const auto written_just_now = [&] {
    std::filesystem::last_write_time(file, clock.file_time_now());
  };

  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced);
    written_just_now();
    const auto sleeps = clock.sleeps().size();
    EXPECT_EQ(run_sync(app, forced), (SyncOutcome{1, 1, 1}));
    ASSERT_EQ(clock.sleeps().size(), sleeps + 1);
    EXPECT_GT(clock.sleeps().back(), std::chrono::milliseconds(0));
    EXPECT_LE(clock.sleeps().back(), std::chrono::seconds(1));
  }

  // Written on while the cycle waits.
  written_just_now();
  const auto start = clock.monotonic_now();
  clock.on_sleep = [&](std::size_t) { written_just_now(); };
  EXPECT_EQ(run_sync(app, false), (SyncOutcome{0, 0, 1}));
  clock.on_sleep = nullptr;
  EXPECT_EQ(uploads, 2u);
  const auto due = next_upload_retry(app.state, start);
  ASSERT_TRUE(due);
  const auto waited = clock.monotonic_now();
  EXPECT_GT(*due, waited);
  EXPECT_LE(*due, waited + std::chrono::seconds(1));
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(run_sync(app, false), (SyncOutcome{1, 1, 1}));
  EXPECT_EQ(next_upload_retry(app.state, clock.monotonic_now()), std::nullopt);

  std::filesystem::last_write_time(file, clock.file_time_now() + std::chrono::hours(2));
  EXPECT_EQ(run_sync(app, false), (SyncOutcome{1, 1, 1}));
}

// A file the program cannot send is named in the window and the log, once per change of it,
// and not read again until it changes; its line goes when it is fixed or gone.
TEST_F(SyncCycle, UnreadableFilesAreNamedWithTheReasonUntilTheyChangeOrGo) {
  TempDir log_dir;
  ASSERT_TRUE(open_log(log_dir / "program.log"));
  pair_with_token("tok");
  const auto game = add_game_dir("_retail_");
  add_saved_file(game, "A", "valid text");
  const auto bad = add_saved_file(game, "B", "bad \xC3\x28 bytes");
  const auto cut = add_saved_file(game, "C", "\xEF\xBF");  // cut-off sequence at the end
  // Valid text, but each byte is six once escaped for the request: 264 MiB.
  const auto control = add_saved_file(game, "D", std::string(44 * 1024 * 1024, '\x01'));
  site.set_handler([](const RecordedRequest&) { return characters(1); });

  EXPECT_EQ(run_sync(app, false), (SyncOutcome{1, 1, 4}));
  const std::string reason =
      "can't be sent: it is not valid text, perhaps cut off while the game wrote it; log in and "
      "out to write it again";
  EXPECT_EQ(status_snapshot(app.state).refused_uploads,
            (std::vector<std::string>{"Account B's saved file (_retail_) " + reason,
                                      "Account C's saved file (_retail_) " + reason,
                                      "Account D's saved file (_retail_) can't be sent: it is too "
                                      "large to send"}));
  EXPECT_EQ(status_snapshot(app.state).last_error, std::nullopt);
  EXPECT_EQ(run_sync(app, false), (SyncOutcome{0, 0, 4}));

  write_test_file(bad, "fixed");
  touch_later(bad);
  std::filesystem::remove_all(cut.parent_path().parent_path());
  std::filesystem::remove_all(control.parent_path().parent_path());
  EXPECT_EQ(run_sync(app, false), (SyncOutcome{1, 1, 2}));
  EXPECT_TRUE(status_snapshot(app.state).refused_uploads.empty());
  const auto uploads = requests_with_action("upload");
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(body_of(uploads[1])["lua"], "fixed");

  close_log();
  const std::string log = read_test_file(log_dir / "program.log");
  for (const auto& file : {bad, cut, control}) {
    const std::string said = path_text(file) + " not sent";
    const auto line = log.find(said);
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_EQ(log.find(said, line + 1), std::string::npos) << "logged more than once: " << log;
  }
}

// Account folders made and removed again and again leave nothing behind them in the program.
TEST_F(SyncCycle, WhatIsKeptPerFileGoesWithTheFile) {
  pair_with_token("tok");
  const auto game = add_game_dir("_retail_");
  site.set_handler([](const RecordedRequest&) { return characters(1); });
  const auto kept = add_saved_file(game, "KEPT", "kept");
  for (int i = 0; i < 20; ++i) {
    const auto file = add_saved_file(game, "NEW" + std::to_string(i), "x");
    EXPECT_EQ(characters_sent(run_sync(app, false)), i == 0 ? 2u : 1u);
    std::filesystem::remove_all(file.parent_path().parent_path());
  }
  EXPECT_EQ(run_sync(app, false), (SyncOutcome{0, 0, 1}));
  const auto recorded = app.state.with_locked([](const AppRecord& record) {
    return std::pair{record.uploaded_file_times.size(), record.upload_attempts.size()};
  });
  // Only the file still there is remembered.
  EXPECT_EQ(recorded, (std::pair<std::size_t, std::size_t>{1, 1}));
  // The file still there is not sent again.
  EXPECT_EQ(requests_with_action("upload").size(), 21u);
  EXPECT_TRUE(app.state.with_locked(
      [&](const AppRecord& record) { return record.uploaded_file_times.contains(kept); }));
}

TEST_F(SyncCycle, UnreachableSiteLeavesTheMessageAndStaysPaired) {
  pair_with_token("tok");
  const auto game = add_game_dir("_retail_");
  add_saved_file(game, "A", "a");
  // A port that was just free: nothing listens there.
  std::string origin;
  {
    FakeSite closed;
    origin = closed.origin();
  }
  app.state.with_locked([&](AppRecord& record) { record.settings.site = origin + "/"; });

  const auto result = run_sync(app, false);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Couldn't reach " + origin + ": ")) << result.error();
  const Status status = status_snapshot(app.state);
  EXPECT_EQ(status.last_error, result.error());
  EXPECT_TRUE(status.paired);
}

TEST_F(SyncCycle, UnpairWithMessageKeepsEverythingElse) {
  pair_with_token("tok");
  const auto game = add_game_dir("_retail_");
  add_saved_file(game, "A", "a");
  site.set_handler([](const RecordedRequest&) { return characters(1); });
  ASSERT_EQ(characters_sent(run_sync(app, false)), 1u);
  const Status before = status_snapshot(app.state);

  unpair_with_message(app,
                      "Unpaired. Pair again from the website's Settings page to keep syncing.");

  const Status after = status_snapshot(app.state);
  EXPECT_FALSE(after.paired);
  EXPECT_EQ(after.last_error,
            "Unpaired. Pair again from the website's Settings page to keep syncing.");
  EXPECT_EQ(after.last_sync, before.last_sync);
  EXPECT_EQ(after.last_sync_at, before.last_sync_at);
  EXPECT_EQ(after.game_dirs, before.game_dirs);
  EXPECT_EQ(app.state.with_locked([](AppRecord& r) { return r.uploaded_file_times.size(); }), 1u);
  const Settings on_disk = load_settings(app.settings_file);
  EXPECT_EQ(on_disk.token, std::nullopt);
  EXPECT_EQ(on_disk.site, site.origin());
  EXPECT_EQ(site.requests().size(), 1u);  // nothing is sent to the site
}

TEST(UploadRetryDelay, DoublesFromTenSecondsUpToTenMinutes) {
  const std::vector<std::pair<unsigned, int>> cases = {
      {1, 10}, {2, 20}, {3, 40}, {4, 80}, {5, 160}, {6, 320}, {7, 600}, {8, 600}, {1000, 600}};
  for (const auto& [failures, seconds] : cases) {
    EXPECT_EQ(upload_retry_delay(failures), std::chrono::seconds(seconds)) << failures;
  }
}

// When a file that keeps failing is sent again, in fake time. Every attempt fails; the site sees
// each one that reaches it.
TEST_F(SyncCycle, RefusedFilesWaitForAChangeAndFailingOnesBackOff) {
  enum Action { cycle, sync_now, change_file };
  struct Step {
    int after_seconds;
    Action action;
    bool attempted;
  };
  struct Case {
    std::string label;
    int status;  // 0: nothing listens
    std::vector<Step> steps;
    std::string retry_after = "";  // the answer's Retry-After header, when it has one
  };
  const std::vector<Step> refused = {
      {0, cycle, true},       {10, cycle, false},   {600, cycle, false}, {0, sync_now, true},
      {3600, cycle, false},   {0, change_file, true}, {0, cycle, false}};
  // Each wait in turn: one second short of it nothing is sent, at its end the file goes again.
  std::vector<Step> backing_off = {{0, cycle, true}};
  for (const int wait : {10, 20, 40, 80, 160, 320, 600, 600}) {
    backing_off.push_back({wait - 1, cycle, false});
    backing_off.push_back({1, cycle, true});
  }
  // "Sync now" and a change each start the count again at 10 seconds.
  const std::vector<Step> reset = {{0, cycle, true},    {10, cycle, true},  {0, sync_now, true},
                                   {9, cycle, false},   {1, cycle, true},   {5, change_file, true},
                                   {9, cycle, false},   {1, cycle, true}};
  const std::vector<Case> cases = {
      {"413", 413, refused},         {"400", 400, refused},       {"404", 404, refused},
      {"500", 500, backing_off},     {"503", 503, reset},         {"429", 429, reset},
      {"408", 408, reset},           {"307", 307, reset},         {"no answer", 0, backing_off},
      // The site's own wait, where it asks for one longer than ours, up to our longest.
      {"429 asking for 120 s", 429, {{0, cycle, true}, {119, cycle, false}, {1, cycle, true}}, "120"},
      {"503 asking for a day", 503, {{0, cycle, true}, {599, cycle, false}, {1, cycle, true}},
       "86400"},
      {"429 asking for 2 s", 429, {{0, cycle, true}, {9, cycle, false}, {1, cycle, true}}, "2"},
      {"429 asking unreadably", 429, {{0, cycle, true}, {9, cycle, false}, {1, cycle, true}},
       "soon"},
  };
  std::string closed_origin;
  {
    FakeSite gone;
    closed_origin = gone.origin();
  }
  pair_with_token("tok");
  const auto game = add_game_dir("_retail_");
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    const auto file = add_saved_file(game, "A" + std::to_string(n), "x");
    app.state.with_locked([&](AppRecord& record) {
      record.settings.site = c.status == 0 ? closed_origin : site.origin();
      record.uploaded_file_times.clear();
      record.upload_setbacks.clear();
    });
    site.set_handler([&](const RecordedRequest&) {
      if (c.status == 307) return redirect_reply("/v2", 307);
      FakeReply reply{c.status, R"({"error":"no"})"};
      if (!c.retry_after.empty()) reply.headers.emplace_back("Retry-After", c.retry_after);
      return reply;
    });
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      clock.advance(std::chrono::seconds(step.after_seconds));
      if (step.action == change_file) touch_later(file, 10 + static_cast<int>(i));
      const auto requests_before = site.requests().size();
      const auto result = run_sync(app, step.action == sync_now);
      const bool attempted = c.status == 0 ? !result : site.requests().size() > requests_before;
      EXPECT_EQ(attempted, step.attempted) << c.label << ", step " << i;
      // Attempted or not, the status keeps showing the failure: a refusal on its own line.
      const Status status = status_snapshot(app.state);
      const bool refusal = c.status == 413 || c.status == 400 || c.status == 404;
      EXPECT_EQ(status.refused_uploads.size(), refusal ? 1u : 0u) << c.label << ", step " << i;
      EXPECT_EQ(status.last_error.has_value(), !refusal) << c.label << ", step " << i;
    }
    app.state.with_locked([](AppRecord& record) { record.status.last_error.reset(); });
    std::filesystem::remove(file);
  }
}

// A refused file gets a line of its own that names its account and says why; the cycle goes on
// with the other files, and its result line tells what they took.
TEST_F(SyncCycle, ARefusalHasItsOwnLineAndTheOtherFilesStillGo) {
  struct Case {
    FakeReply reply;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{413, R"({"error":"Payload Too Large"})"},
       "Account FIRST's saved file (one) wasn't accepted: it is too large for the site"},
      {{400, R"({"error":"The saved file couldn't be read"})"},
       "Account FIRST's saved file (one) wasn't accepted: The saved file couldn't be read"},
      {{403, "<h1>Forbidden</h1>", "text/html"},
       "Account FIRST's saved file (one) wasn't accepted: The website refused the request "
       "(error 403)"},
  };
  pair_with_token("tok");
  const auto first = add_saved_file(add_game_dir("one"), "FIRST", "first");
  add_saved_file(add_game_dir("two"), "SECOND", "second");
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.line);
    bool refusing = true;
    site.set_handler([&](const RecordedRequest& request) {
      if (body_of(request)["lua"] == "first" && refusing) return c.reply;
      return characters(6);
    });

    EXPECT_EQ(run_sync(app, true), (SyncOutcome{6, 1, 2}));
    Status status = status_snapshot(app.state);
    EXPECT_EQ(status.refused_uploads, std::vector<std::string>{c.line});
    EXPECT_EQ(status.last_error, std::nullopt);
    EXPECT_EQ(status.last_sync, "Sent 6 characters from 1 file");
    // Refused as it is: the passes leave it alone until it changes.
    const auto uploads = requests_with_action("upload").size();
    EXPECT_EQ(run_sync(app, false), (SyncOutcome{0, 0, 2}));
    EXPECT_EQ(requests_with_action("upload").size(), uploads);

    // Changed and accepted: the line goes.
    refusing = false;
    touch_later(first, static_cast<int>(n) + 1);
    EXPECT_EQ(run_sync(app, false), (SyncOutcome{6, 1, 2}));
    EXPECT_TRUE(status_snapshot(app.state).refused_uploads.empty());
  }
}

TEST_F(SyncCycle, HostileAnswersToAnUploadNeitherCrashNorMarkItSent) {
  pair_with_token("tok");
  add_saved_file(add_game_dir("_retail_"), "A", "x");
  // A redirect sends nothing anywhere and leaves the file owed.
  site.set_handler([](const RecordedRequest&) { return redirect_reply("https://elsewhere.test/"); });
  const auto redirected = run_sync(app, false);
  EXPECT_EQ(redirected, std::unexpected(std::string(
                            "The site answered with a redirect to https://elsewhere.test/")));
  EXPECT_EQ(status_snapshot(app.state).last_error, redirected.error());
  site.set_handler([](const RecordedRequest&) { return characters(1); });
  clock.advance(upload_retry_delay(1));
  EXPECT_EQ(characters_sent(run_sync(app, false)), 1u);

  // Nested far too deep for a stack: not JSON, so not the site's answer.
  site.set_handler([](const RecordedRequest&) { return deeply_nested_reply(); });
  EXPECT_EQ(characters_sent(run_sync(app, true)),
            std::unexpected(std::string("The site's answer wasn't one this app understands")));
}

}  // namespace
