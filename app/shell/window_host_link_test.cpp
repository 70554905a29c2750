/*
 * Drives one link from both ends without a real host process: lines are passed in as the host
 * would write them, and whatever the link sends is collected as parsed JSON. Replies are kept
 * instead of being answered at once, so a test can choose when, in what order and whether each is
 * answered. Comparing parsed values keeps the tests independent of key order and spacing in the
 * lines.
 */
#include "shell/window_host_link.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class WindowHostLinkTest : public ::testing::Test {
 protected:
  WindowHostLinkTest() {
    // Both callbacks only record, so nothing is sent back unless the test answers a reply itself.
    m_link = WindowHostLink::create(
        [this](const Json& message, std::unique_ptr<BridgeReply> reply) {
          m_calls.push_back(message);
          m_replies.push_back(std::move(reply));
        },
        [this](std::string line) { m_sent.push_back(parse_json_or_null(line)); });
  }

  std::shared_ptr<WindowHostLink> m_link;
  std::vector<Json> m_calls;
  std::vector<std::unique_ptr<BridgeReply>> m_replies;
  std::vector<Json> m_sent;
};

TEST_F(WindowHostLinkTest, ThePagesCallsReachTheProgramAndTheirAnswersGoBackByNumber) {
  ASSERT_TRUE(m_link->receive(R"({"call":7,"message":{"command":"get_status","args":{}}})"));
  ASSERT_TRUE(m_link->receive(R"({"call":8,"message":{"command":"pair"}})"));
  ASSERT_EQ(m_calls.size(), 2u);
  EXPECT_EQ(m_calls[0], Json::parse(R"({"command":"get_status","args":{}})"));

  // Answered out of order, one rejected, and one dropped unanswered.
  m_replies[1]->reject("That code has expired");
  m_replies[0]->resolve({{"paired", true}});
  // A null message is still a valid call, because only its presence is required.
  ASSERT_TRUE(m_link->receive(R"({"call":9,"message":null})"));
  // Destroying a reply that was never answered sends an error for its number, so the page's call 9
  // does not wait for ever.
  m_replies[2].reset();
  // The lines appear in the order of answering, 8 before 7, and each carries the number of its own
  // call.
  EXPECT_EQ(m_sent,
            (std::vector<Json>{
                Json::parse(R"({"reply":8,"error":"That code has expired"})"),
                Json::parse(R"({"reply":7,"value":{"paired":true}})"),
                Json::parse(R"({"reply":9,"error":"The program stopped before answering"})"),
            }));
}

TEST_F(WindowHostLinkTest, AnAnswerAfterTheHostHasGoneGoesNowhere) {
  ASSERT_TRUE(m_link->receive(R"({"call":1,"message":{}})"));
  ASSERT_TRUE(m_link->receive(R"({"call":2,"message":{}})"));
  // Two ways of going are tested. The first reply is answered while the link exists but is closed;
  // the second is answered after the last owner has let go of it and the weak pointer finds
  // nothing.
  m_link->close();
  m_replies[0]->resolve(true);
  m_link->show();
  m_link->deliver("status", "{}");
  m_link.reset();
  m_replies[1]->resolve(true);
  EXPECT_TRUE(m_sent.empty());
}

TEST_F(WindowHostLinkTest, ShowAndEventsGoToTheHostWithTheirPayloadAsJson) {
  m_link->show();
  // The payload is itself JSON text, here a quoted string. It must arrive as a JSON value and not
  // as a string with quotes inside it.
  m_link->deliver("paired", R"("That code has expired")");
  m_link->deliver("status", R"({"paired":true,"files":[1,2]})");
  EXPECT_EQ(m_sent,
            (std::vector<Json>{
                Json::parse(R"({"show":true})"),
                Json::parse(R"({"event":"paired","payload":"That code has expired"})"),
                Json::parse(R"({"event":"status","payload":{"paired":true,"files":[1,2]}})"),
            }));
}

TEST_F(WindowHostLinkTest, AFolderQuestionIsAnsweredByTheHostOrCancelledWhenItGoes) {
  std::vector<std::optional<std::string>> answers;
  const auto note = [&](std::optional<std::string> folder) { answers.push_back(folder); };
  // Three questions are open at once and numbered from 1. A missing start folder is sent as null
  // and not left out.
  m_link->choose_folder("Choose the game folder", std::filesystem::path("/home/me/Games"), note);
  m_link->choose_folder("Again", std::nullopt, note);
  m_link->choose_folder("Third", std::nullopt, note);
  EXPECT_EQ(
      m_sent,
      (std::vector<Json>{
          Json::parse(
              R"({"choose_folder":1,"title":"Choose the game folder","start":"/home/me/Games"})"),
          Json::parse(R"({"choose_folder":2,"title":"Again","start":null})"),
          Json::parse(R"({"choose_folder":3,"title":"Third","start":null})"),
      }));
  // Answered out of order, to show that the number and not the order of asking picks the callback.
  ASSERT_TRUE(m_link->receive(R"({"folder":2,"path":"/srv/World of Warcraft"})"));
  ASSERT_TRUE(m_link->receive(R"({"folder":1,"path":null})"));
  // Each question is answered once.
  EXPECT_FALSE(m_link->receive(R"({"folder":2,"path":"/again"})"));
  m_link->close();
  m_link->choose_folder("After", std::nullopt, note);
  // In order: the path for question 2, the null answer for question 1, question 3 cancelled by
  // close, and the question asked after close, which is cancelled at once.
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{
                         "/srv/World of Warcraft", std::nullopt, std::nullopt, std::nullopt}));
  // The question asked after close sent no line.
  EXPECT_EQ(m_sent.size(), 3u);
}

TEST_F(WindowHostLinkTest, TheHostTellsWhetherTheWindowShowsAndWhyItCouldNotBeMade) {
  // A new link counts as hidden until the host says otherwise.
  EXPECT_FALSE(m_link->visible());
  ASSERT_TRUE(m_link->receive(R"({"visible":true})"));
  EXPECT_TRUE(m_link->visible());
  ASSERT_TRUE(m_link->receive(R"({"visible":false})"));
  EXPECT_FALSE(m_link->visible());
  EXPECT_FALSE(m_link->failure());
  ASSERT_TRUE(m_link->receive(R"({"failed":"the display cannot be opened"})"));
  // The host's own wording is kept unchanged.
  EXPECT_EQ(m_link->failure(), "the display cannot be opened");
}

TEST_F(WindowHostLinkTest, LinesThatAreNotTheHostsMessagesAreRefusedWithoutEffect) {
  // Besides broken JSON and unknown keys, the list holds known keys with wrong values: a call
  // number given as text or below zero, and parts left out. The folder answer with a path is well
  // formed, but no question with that number is waiting.
  for (const char* line :
       {"", "not json", "[1]", "{}", R"({"hello":1})", R"({"call":"7","message":{}})",
        R"({"call":-1,"message":{}})", R"({"call":7})", R"({"visible":"yes"})",
        R"({"folder":1,"path":"/x"})", R"({"folder":1})", R"({"failed":3})"}) {
    EXPECT_FALSE(m_link->receive(line)) << line;
  }
  // A refused line must not have been half handled: no call passed on, nothing sent back, and the
  // visibility as it was.
  EXPECT_TRUE(m_calls.empty());
  EXPECT_TRUE(m_sent.empty());
  EXPECT_FALSE(m_link->visible());
}

}  // namespace
