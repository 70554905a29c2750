// The roads where the site says no or is not there: a revoked pairing met by an upload or by a
// hello, and a site that is down for a while.

#include "e2e_fixture.h"

namespace {

TEST_F(EndToEnd, AnUploadAnswered401UnpairsAndTheTokenLeavesTheFile) {
  ASSERT_NO_FATAL_FAILURE(write_saved_file());
  ASSERT_NO_FATAL_FAILURE(pair_and_wait_for_first_upload());
  const auto token = token_on_disk();
  ASSERT_TRUE(token);

  // The user unlinked the app on the site; then the game wrote the file again.
  site.revoke_tokens();
  ASSERT_NO_FATAL_FAILURE(write_saved_file([](std::string& text) { set_level(text, 18, 19); }));

  const WindowView view = window_when(
      [](const WindowView& v) {
        return v.shows(unpaired_line()) && item_text(v, "error") == kUnknownTokenMessage;
      },
      kPass + kSlack, "the unpaired panel with the site's message");
  EXPECT_FALSE(view.shows(paired_line()));
  ASSERT_NE(view.find("sync"), nullptr);
  EXPECT_FALSE(view.find("sync")->enabled);
  // The earlier result stays as it was.
  EXPECT_TRUE(item_text(view, "last-sync").starts_with("Sent 2 characters from 1 file · "));

  EXPECT_EQ(exchanges("upload", 401).size(), 1u);
  EXPECT_EQ(token_on_disk(), std::nullopt);
  EXPECT_EQ(settings_file_text().find(*token), std::string::npos) << settings_file_text();
}

TEST_F(EndToEnd, WhileTheSiteIsDownTheErrorShowsAndTheNextPassUploadsOnceItIsBack) {
  ASSERT_NO_FATAL_FAILURE(write_saved_file());
  ASSERT_NO_FATAL_FAILURE(pair_and_wait_for_first_upload());
  const auto token = token_on_disk();
  const int port = server.port();

  server.stop();
  ASSERT_NO_FATAL_FAILURE(write_saved_file([](std::string& text) { set_level(text, 18, 20); }));
  const std::string unreachable = "Couldn't reach " + server.origin() + ": ";
  WindowView view = window_when(
      [&](const WindowView& v) { return item_text(v, "error").starts_with(unreachable); },
      kPass + kSlack, "the error line naming the site");
  EXPECT_TRUE(view.shows(paired_line()));
  EXPECT_TRUE(item_text(view, "last-sync").starts_with("Sent 2 characters from 1 file · "));
  EXPECT_EQ(token_on_disk(), token);

  // Nothing was lost: the changed file is sent on the first pass after the site is back.
  ASSERT_EQ(server.start(port), port);
  ASSERT_TRUE(wait_until([&] { return exchanges("upload", 200).size() == 2; }, kPass + kSlack))
      << "the file was not uploaded once the site was back";
  const auto upload = site.last_upload();
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->lua, saved_file_text());
  ASSERT_EQ(upload->characters.size(), 2u);
  EXPECT_EQ(upload->characters[0].level, 20);

  view = window_when(
      [](const WindowView& v) {
        return v.find("error") == nullptr &&
               item_text(v, "last-sync") == "Sent 2 characters from 1 file · just now";
      },
      10s, "the new result without the error line");
  EXPECT_TRUE(view.shows(paired_line()));
}

TEST_F(EndToEnd, AHelloAnswered401Unpairs) {
  // Paired long ago with a token the site has since revoked, and no saved file yet, so the first
  // pass sends nothing but its hello.
  write_settings("dev-revoked-long-ago");
  start_program();

  const WindowView view = window_when(
      [](const WindowView& v) {
        return v.shows(unpaired_line()) && item_text(v, "error") == kUnknownTokenMessage;
      },
      30s, "the unpaired panel with the site's message");
  EXPECT_FALSE(view.shows(paired_line()));
  EXPECT_EQ(exchanges("hello", 401).size(), 1u);
  EXPECT_TRUE(exchanges("upload").empty());
  EXPECT_EQ(token_on_disk(), std::nullopt);
  EXPECT_EQ(settings_file_text().find("dev-revoked-long-ago"), std::string::npos);
}

}  // namespace
