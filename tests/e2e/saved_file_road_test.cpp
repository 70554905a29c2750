// The road of one saved file, from the game folder to the site and back to the window: the real
// program paired through a link handed to a second start, the devsite counting what it received,
// and the window read as a screen reader reads it.

#include <httplib.h>

#include "base/path_text.h"
#include "e2e_fixture.h"

namespace {

TEST_F(EndToEnd, ALinkPairsAndTheSavedFileReachesTheSiteAndTheWindow) {
  ASSERT_NO_FATAL_FAILURE(write_saved_file());
  start_program();

  const std::string addon_line =
      "addon " + addon_version() + " installed · 1 account with saved data";
  WindowView view = window_when(
      [&](const WindowView& v) { return v.shows(unpaired_line()) && v.shows(addon_line); }, 30s,
      "the unpaired panel and the game folder");
  EXPECT_TRUE(view.shown);
  EXPECT_TRUE(view.shows("World of Warcraft"));
  EXPECT_TRUE(view.shows(path_text(game)));
  EXPECT_EQ(item_text(view, "last-sync"), "Nothing sent yet. Play, then log out or type /reload.");
  ASSERT_NE(view.find("sync"), nullptr);
  EXPECT_FALSE(view.find("sync")->enabled);
  EXPECT_TRUE(exchanges("upload").empty());

  pair_through_link();

  ASSERT_TRUE(wait_until([&] { return !exchanges("upload", 200).empty(); }, 20s))
      << "no upload arrived after pairing";
  const auto upload = site.last_upload();
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->lua, saved_file_text());  // the whole file, unchanged
  ASSERT_EQ(upload->characters.size(), 2u);
  EXPECT_EQ(describe_character(upload->characters[0]), "Arin Vale (Emberfall, level 18 Warrior)");
  EXPECT_EQ(describe_character(upload->characters[1]), "Mira Thorn (Emberfall, level 34 Mage)");

  view = window_when(
      [&](const WindowView& v) {
        return v.shows(paired_line()) &&
               item_text(v, "last-sync") == "Sent 2 characters from 1 file · just now";
      },
      20s, "the paired panel and the sync result");
  EXPECT_FALSE(view.shows(unpaired_line()));
  EXPECT_EQ(view.find("error"), nullptr);
  ASSERT_NE(view.find("sync"), nullptr);
  EXPECT_TRUE(view.find("sync")->enabled);

  // The token the site handed out is the one kept on disk, and one link paired once.
  ASSERT_EQ(site.tokens().size(), 1u);
  EXPECT_EQ(token_on_disk(), site.tokens()[0]);
  EXPECT_EQ(exchanges("claim").size(), 1u);

  httplib::Client browser("127.0.0.1", server.port());
  const auto journey = browser.Get("/journey");
  ASSERT_TRUE(journey);
  EXPECT_NE(journey->body.find("Last upload: 2 characters"), std::string::npos);
  EXPECT_NE(journey->body.find("<td>Arin Vale</td><td>Emberfall</td><td>18</td>"),
            std::string::npos);
  EXPECT_NE(journey->body.find("<td>Mira Thorn</td><td>Emberfall</td><td>34</td>"),
            std::string::npos);

  // The pass after pairing says hello; its sync cycle found the file unchanged and sent nothing.
  EXPECT_TRUE(wait_until([&] { return !exchanges("hello", 200).empty(); }, kPass + kSlack))
      << "no hello after pairing";
  EXPECT_EQ(exchanges("upload").size(), 1u);
}

TEST_F(EndToEnd, ASavedFileChangedInTheGameFolderIsUploadedAgainWithinOnePass) {
  ASSERT_NO_FATAL_FAILURE(write_saved_file());
  ASSERT_NO_FATAL_FAILURE(pair_and_wait_for_first_upload());

  // Arin levelled up and logged out: the game rewrote the file.
  ASSERT_NO_FATAL_FAILURE(write_saved_file([](std::string& text) { set_level(text, 18, 19); }));
  ASSERT_TRUE(wait_until([&] { return exchanges("upload", 200).size() == 2; }, kPass + kSlack))
      << "the changed file was not uploaded within a pass";
  const auto upload = site.last_upload();
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->lua, saved_file_text());
  ASSERT_EQ(upload->characters.size(), 2u);
  EXPECT_EQ(upload->characters[0].level, 19);

  const WindowView view = window_when(
      [](const WindowView& v) {
        return item_text(v, "last-sync") == "Sent 2 characters from 1 file · just now";
      },
      10s, "the sync result");
  EXPECT_TRUE(view.shows(paired_line()));
  EXPECT_EQ(view.find("error"), nullptr);
}

}  // namespace
