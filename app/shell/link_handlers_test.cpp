#include "shell/link_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>

#include "support/fake_clock.h"
#include "sync/pairing.h"
#include "support/fake_shell.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"

namespace {

struct LinkFixture : ::testing::Test {
  LinkFixture() {
    site.set_handler([this](const RecordedRequest& request) {
      const Json body = Json::parse(request.body);
      if (body["action"] != "claim") return FakeReply{200, "{}"};
      {
        std::scoped_lock lock(claims_mutex);
        claims.push_back(body["pairCode"].get<std::string>());
      }
      if (body["pairCode"] == "BAD") return FakeReply{400, R"({"error":"Unknown code"})"};
      return FakeReply{200, R"({"token":"t"})"};
    });
    app.state.with_locked([&](AppRecord& record) { record.settings.site = site.origin(); });
  }

  // Waits for every pairing task the links started.
  void finish_tasks() { tasks.stop_all(); }

  // Declared before the site, so they outlive its threads.
  std::mutex claims_mutex;
  std::vector<std::string> claims;
  TempDir dir;
  FakeSite site;
  FakeShell shell;
  FakeClock clock;
  TaskRunner tasks;
  std::unique_ptr<HttpClient> http = make_http_client();
  AppContext app{AppState(), shell, *http, clock, tasks, dir / "config.json"};
  // The codes the site was asked to claim, written on the site's thread.
  std::vector<std::string> claimed() {
    std::scoped_lock lock(claims_mutex);
    return claims;
  }
  void forget_claims() {
    std::scoped_lock lock(claims_mutex);
    claims.clear();
  }

  // A program of its own for one case of a table, using this site; earlier claims are forgotten.
  struct CaseProgram {
    explicit CaseProgram(LinkFixture& fixture)
        : app{AppState(), shell, *fixture.http, fixture.clock, tasks,
              fixture.dir / "config.json"} {
      app.state.with_locked(
          [&](AppRecord& record) { record.settings.site = fixture.site.origin(); });
      fixture.forget_claims();
    }
    FakeShell shell;
    TaskRunner tasks;
    AppContext app;
  };
};

TEST_F(LinkFixture, PairingLinksShowTheWindowAndPairOnceWithTheDecodedCode) {
  struct Case {
    const char* link;
    const char* code;  // none: nothing at all happens (the link is ignored)
  };
  const std::vector<Case> cases = {
      {"dadideviviradoroz://pair?code=ABCD2345", "ABCD2345"},
      {"dadideviviradoroz:///pair?code=A", "A"},
      {"dadideviviradoroz://other/pair/?code=A", "A"},
      {"dadideviviradoroz:pair?code=A", "A"},
      {"dadideviviradoroz://pair/elsewhere?code=A", "A"},
      {"dadideviviradoroz://pair?code=AB+CD%2B%20x&code=second", "AB CD+ x"},
      {"dadideviviradoroz://pair?x=1&&code=&code=Z", nullptr},  // the first code is empty
      {"dadideviviradoroz://pair?code=%20-%20", nullptr},
      {"dadideviviradoroz://pairing?code=A", nullptr},
      {"dadideviviradoroz://other/pair/more?code=A", nullptr},
      {"dadideviviradoroz://pair?cod=A", nullptr},
      {"not a link", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    CaseProgram program(*this);
    handle_link(program.app, c.link);
    program.tasks.stop_all();
    if (c.code) {
      EXPECT_EQ(program.shell.shows(), 1);
      EXPECT_EQ(claimed(), std::vector<std::string>{c.code});
      EXPECT_EQ(program.shell.events_named("paired"), std::vector<std::string>{"null"});
    } else {
      EXPECT_EQ(program.shell.shows(), 0);
      EXPECT_TRUE(claimed().empty());
      EXPECT_TRUE(program.shell.events().empty());
    }
  }
}

// The failure outlives the window: the status keeps it beside the pairing until the next try.
TEST_F(LinkFixture, FailedPairingSendsItsMessageAndKeepsItInTheStatus) {
  handle_link(app, "dadideviviradoroz://pair?code=BAD");
  finish_tasks();
  EXPECT_EQ(shell.events_named("paired"), std::vector<std::string>{R"("Unknown code")"});
  const auto statuses = shell.events_named("status");
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(Json::parse(statuses[0])["pairing_error"], "Unknown code");
  EXPECT_FALSE(status_snapshot(app.state).paired);
}

TEST_F(LinkFixture, SuccessfulPairingSendsStatusBeforePaired) {
  handle_link(app, "dadideviviradoroz://pair?code=A");
  finish_tasks();
  const auto events = shell.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().name, "status");
  EXPECT_EQ(events.back().name, "paired");
  EXPECT_EQ(events.back().payload, "null");
}

// Paired: no link may move the player's characters to another account unasked.
TEST_F(LinkFixture, WhilePairedALinkWaitsForThePlayersAnswer) {
  app.state.with_locked([](AppRecord& record) {
    record.settings.token = "own";
    record.status.paired = true;
  });
  const auto token = [&] { return settings_snapshot(app.state).token; };
  const auto waiting = [&] { return status_snapshot(app.state).pairing_link_waiting; };

  handle_link(app, "dadideviviradoroz://pair?code=A");
  handle_link(app, "dadideviviradoroz://pair?code=B");
  finish_tasks();
  EXPECT_EQ(shell.shows(), 2);
  EXPECT_TRUE(claimed().empty());
  EXPECT_TRUE(waiting());
  EXPECT_EQ(Json::parse(shell.events_named("status").back())["pairing_link_waiting"], true);
  EXPECT_TRUE(shell.events_named("paired").empty());

  ASSERT_TRUE(answer_pairing_link(app, /*replace=*/false));
  EXPECT_TRUE(claimed().empty());
  EXPECT_EQ(token(), "own");
  EXPECT_FALSE(waiting());
  EXPECT_EQ(Json::parse(shell.events_named("status").back())["pairing_link_waiting"], false);
  // Nothing waits any more, so a late "replace" has nothing to claim.
  ASSERT_TRUE(answer_pairing_link(app, /*replace=*/true));
  EXPECT_TRUE(claimed().empty());

  handle_link(app, "dadideviviradoroz://pair?code=BAD");
  const auto refused = answer_pairing_link(app, /*replace=*/true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Unknown code");
  EXPECT_EQ(token(), "own");
  EXPECT_FALSE(waiting());
  EXPECT_EQ(status_snapshot(app.state).pairing_error,
            "Unknown code Your current pairing is kept.");

  handle_link(app, "dadideviviradoroz://pair?code=C");
  handle_link(app, "dadideviviradoroz://pair?code=D");
  ASSERT_TRUE(answer_pairing_link(app, /*replace=*/true));
  EXPECT_EQ(claimed(), (std::vector<std::string>{"BAD", "D"}));
  EXPECT_EQ(token(), "t");
  EXPECT_FALSE(waiting());
}

TEST_F(LinkFixture, OpenUrlPayloadIsTakenWholeOrNotAtAll) {
  handle_open_url(app, R"(["dadideviviradoroz://pair?code=A","dadideviviradoroz://pair?code=B"])");
  handle_open_url(app, R"(["dadideviviradoroz://pair?code=C", 5])");
  handle_open_url(app, R"(["dadideviviradoroz://pair?code=D", "not a url"])");
  handle_open_url(app, R"({"url":"dadideviviradoroz://pair?code=E"})");
  finish_tasks();
  // The first link pairs; the second came while it was on its way, so it asks.
  EXPECT_EQ(claimed(), std::vector<std::string>{"A"});
  EXPECT_EQ(status_snapshot(app.state).pairing_link_code, "B");
}

// Links are a web page's to send: while paired or pairing, each one only asks, the question
// names the code it would pair with, and an answer counts only for the code it was about.
TEST_F(LinkFixture, WhilePairingALinkAsksAndTheQuestionNamesItsCode) {
  // A flood while unpaired: one claim, and the question shows the latest link.
  for (int i = 0; i < 100; ++i) {
    handle_link(app, "dadideviviradoroz://pair?code=flood" + std::to_string(i));
  }
  EXPECT_EQ(status_snapshot(app.state).pairing_link_code, "FLOO D99");
  finish_tasks();
  EXPECT_EQ(claimed(), std::vector<std::string>{"flood0"});
  EXPECT_TRUE(status_snapshot(app.state).paired);

  // A later link changes the question; an answer about the code the player saw does nothing.
  handle_link(app, "dadideviviradoroz://pair?code=m5ed-q972");
  EXPECT_EQ(Json::parse(shell.events_named("status").back())["pairing_link_code"], "M5ED Q972");
  handle_link(app, "dadideviviradoroz://pair?code=ATTACKER");
  EXPECT_EQ(status_snapshot(app.state).pairing_link_code, "ATTA CKER");
  EXPECT_EQ(answer_pairing_link(app, true, "M5ED Q972"),
            std::unexpected(std::string(kQuestionChanged)));
  EXPECT_TRUE(status_snapshot(app.state).pairing_link_waiting);
  EXPECT_EQ(claimed(), std::vector<std::string>{"flood0"});
  // Answered about what it shows: no claim, and the question is gone.
  ASSERT_TRUE(answer_pairing_link(app, false, "ATTA CKER"));
  EXPECT_FALSE(status_snapshot(app.state).pairing_link_waiting);
  EXPECT_EQ(status_snapshot(app.state).pairing_link_code, std::nullopt);
  EXPECT_EQ(claimed(), std::vector<std::string>{"flood0"});
}

// "Replace" while another claim is on its way waits for it: the question stays.
TEST_F(LinkFixture, ReplaceWhileAClaimRunsKeepsTheQuestion) {
  std::promise<void> release;
  const auto released = release.get_future().share();
  site.set_handler([&, released](const RecordedRequest& request) {
    const Json body = Json::parse(request.body);
    {
      std::scoped_lock lock(claims_mutex);
      claims.push_back(body["pairCode"].get<std::string>());
    }
    if (body["pairCode"] == "FIRST") released.wait_for(std::chrono::seconds(30));
    return FakeReply{200, R"({"token":"t"})"};
  });
  handle_link(app, "dadideviviradoroz://pair?code=FIRST");
  handle_link(app, "dadideviviradoroz://pair?code=SECOND");
  EXPECT_EQ(answer_pairing_link(app, true, "SECO ND"),
            std::unexpected(std::string(kClaimRunning)));
  EXPECT_TRUE(status_snapshot(app.state).pairing_link_waiting);
  release.set_value();
  finish_tasks();

  ASSERT_TRUE(answer_pairing_link(app, true, "SECO ND"));
  EXPECT_EQ(claimed(), (std::vector<std::string>{"FIRST", "SECOND"}));
}

// A later start shows the window, except one asked to stay in the tray (the start at logon while
// a copy already runs), unless it brings a link, which shows it anyway.
TEST_F(LinkFixture, SecondLaunchShowsTheWindowAndPairsEachLinkOnce) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> claims;
    bool shows = true;
  };
  const std::vector<Case> cases = {
      {{"/usr/bin/app"}, {}},
      {{"/usr/bin/app", "--minimized"}, {}, false},
      {{"/usr/bin/app", "--minimized", "dadideviviradoroz://pair?code=MIN"}, {"MIN"}},
      {{"/usr/bin/app", "dadideviviradoroz://pair?code=ONE"}, {"ONE"}},
      {{"/usr/bin/app", "x", "dadideviviradoroz://pair?code=A", "dadideviviradoroz://pair?code=B"},
       {"A"}},
      {{"/usr/bin/app", "Dadideviviradoroz://pair?code=A", "dadideviviradoroz://pair?code=B"},
       {"B"}},
      {{"/usr/bin/app", "dadideviviradoroz://pair?nocode=1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    CaseProgram program(*this);
    handle_second_launch(program.app, c.arguments);
    program.tasks.stop_all();
    EXPECT_EQ(program.shell.shows() >= 1, c.shows);
    EXPECT_EQ(claimed(), c.claims);
    EXPECT_EQ(program.shell.events_named("paired").size(), c.claims.size());
  }
}

TEST_F(LinkFixture, StartupLinkPairsOnlyWhenItIsTheOneArgument) {
  const std::vector<std::string> one = {"/usr/bin/app", "dadideviviradoroz://pair?code=S"};
  const std::vector<std::string> two = {"/usr/bin/app", "--minimized",
                                        "dadideviviradoroz://pair?code=T"};
  handle_startup_links(app, one);
  handle_startup_links(app, two);
  finish_tasks();
  EXPECT_EQ(claimed(), std::vector<std::string>{"S"});
}

}  // namespace
