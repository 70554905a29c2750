// Links and later starts with the real program: one copy per user, a link pairing at once only
// while unpaired, the start-up link, and the scheme registered for the desktop.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "base/json.h"
#include "desktop/child_program.h"
#include "desktop/desktop_probe.h"
#include "state/settings.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

class LinkProgram : public ::testing::Test {
 protected:
  LinkProgram() {
    site.set_handler([this](const RecordedRequest& request) {
      const Json body = Json::parse(request.body);
      if (body["action"] == "claim") {
        std::scoped_lock lock(m_mutex);
        m_claims.push_back(body["pairCode"].get<std::string>());
        return FakeReply{200, R"({"token":"from-link"})"};
      }
      return FakeReply{200, "{}"};
    });
    Settings settings;
    settings.site = site.origin();
    settings.autostart_offered = true;
    save_settings(home / ".config" / "example.tolmarin.dezezaviv" / "config.json", settings);
  }

  std::vector<std::string> claims() {
    std::scoped_lock lock(m_mutex);
    return m_claims;
  }

  // Waits a moment for pairings that should, or should not, arrive.
  std::vector<std::string> claims_after_settling(std::size_t expected) {
    for (int i = 0; i < 50 && claims().size() < expected; ++i) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(500ms);
    return claims();
  }

  TempDir home;
  FakeSite site;

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_claims;
};

TEST_F(LinkProgram, LaterStartsHandOverAndALinkPairsAtOnceOnlyWhileUnpaired) {
  ChildProgram running(home.path(), {"--minimized"});
  ASSERT_TRUE(wait_for_tray_menu());
  EXPECT_FALSE(main_window_shown());

  // A later start asked to stay in the tray (the start at logon) leaves the window as it is; a
  // plain one brings it up.
  {
    ChildProgram later(home.path(), {"--minimized"});
    EXPECT_EQ(later.wait_for_exit(10s), 0);
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(main_window_shown());
    std::this_thread::sleep_for(100ms);
  }
  {
    ChildProgram later(home.path(), {});
    EXPECT_EQ(later.wait_for_exit(10s), 0);
  }
  for (int i = 0; i < 30 && !main_window_shown(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(main_window_shown());
  EXPECT_TRUE(claims().empty());

  {
    ChildProgram later(home.path(), {"dadideviviradoroz://pair?code=ONCE"});
    EXPECT_EQ(later.wait_for_exit(10s), 0);
  }
  EXPECT_EQ(claims_after_settling(1), std::vector<std::string>{"ONCE"});

  const auto settings_file = home / ".config" / "example.tolmarin.dezezaviv" / "config.json";
  EXPECT_EQ(load_settings(settings_file).token, "from-link");

  // Paired now: a link from any web page only brings the window up to ask the player.
  {
    ChildProgram later(home.path(), {"dadideviviradoroz://pair?code=FIRST",
                                     "dadideviviradoroz://pair?code=SECOND"});
    EXPECT_EQ(later.wait_for_exit(10s), 0);
  }
  EXPECT_EQ(claims_after_settling(2), std::vector<std::string>{"ONCE"});
  EXPECT_EQ(load_settings(settings_file).token, "from-link");
  EXPECT_EQ(running.wait_for_exit(0ms), std::nullopt);  // the first copy runs on
}

TEST_F(LinkProgram, StartedWithALinkPairsThroughTheStartUpLink) {
  ChildProgram program(home.path(), {"dadideviviradoroz://pair?code=AT+START"});
  ASSERT_TRUE(wait_for_tray_menu());
  EXPECT_EQ(claims_after_settling(1), std::vector<std::string>{"AT START"});
}

TEST_F(LinkProgram, WithoutASessionBusAPrivateSocketStillKeepsOneCopy) {
  ChildProgram running(home.path(), {"--minimized"}, /*session_bus=*/false);
  // Without a bus there is no tray menu to wait for; the running copy's socket shows it is up.
  const auto socket = home / ".cache" / "example.tolmarin.dezezaviv" / "instance";
  for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(std::filesystem::exists(socket));

  ChildProgram later(home.path(), {"dadideviviradoroz://pair?code=NOBUS"}, /*session_bus=*/false);
  EXPECT_EQ(later.wait_for_exit(10s), 0);
  EXPECT_EQ(claims_after_settling(1), std::vector<std::string>{"NOBUS"});

  // A start with more than the running copy reads is refused: it ends with status 1 and never
  // takes the running copy's place, so the next start still hands over to the first copy.
  ChildProgram too_long(home.path(),
                        {"dadideviviradoroz://pair?code=" + std::string(70 * 1024, 'A')},
                        /*session_bus=*/false);
  EXPECT_EQ(too_long.wait_for_exit(15s), 1);
  ChildProgram next(home.path(), {"--minimized"}, /*session_bus=*/false);
  EXPECT_EQ(next.wait_for_exit(10s), 0);
  EXPECT_EQ(running.wait_for_exit(0ms), std::nullopt);
}

// Without a bus, the socket's folder must be one only this user can enter: one of ours that others
// may enter is made private and used; a link is refused with a clear line, never run twice.
TEST_F(LinkProgram, WithoutASessionBusTheSocketsFolderIsTakenInHandOrRefused) {
  const auto folder = home / ".cache" / "example.tolmarin.dezezaviv";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  {
    ChildProgram running(home.path(), {"--minimized"}, /*session_bus=*/false);
    for (int i = 0; i < 100 && !std::filesystem::exists(folder / "instance"); ++i)
      std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::filesystem::exists(folder / "instance"));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    ChildProgram later(home.path(), {"--minimized"}, /*session_bus=*/false);
    EXPECT_EQ(later.wait_for_exit(10s), 0);
    EXPECT_EQ(running.wait_for_exit(0ms), std::nullopt);
  }

  std::filesystem::remove_all(folder);
  const auto elsewhere = home / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, folder);
  ChildProgram linked(home.path(), {"--minimized"}, /*session_bus=*/false);
  EXPECT_EQ(linked.wait_for_exit(10s), 1);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(LinkProgram, RegistersTheSchemeAndKeepsOtherHandlers) {
  write_test_file(home / ".config" / "mimeapps.list",
                  "[Default Applications]\ntext/html=browser.desktop\n");
  {
    ChildProgram program(home.path(), {"--minimized"});
    ASSERT_TRUE(wait_for_tray_menu());
  }
  const std::string query = "HOME='" + home.path().string() +
                            "' xdg-mime query default x-scheme-handler/dadideviviradoroz";
  FILE* probe = ::popen(query.c_str(), "r");
  ASSERT_NE(probe, nullptr);
  char answer[256] = {};
  std::fgets(answer, sizeof(answer), probe);
  ::pclose(probe);
  EXPECT_EQ(std::string(answer), "tolmarin-dezezaviv.desktop\n");
  const std::string mimeapps = read_test_file(home / ".config" / "mimeapps.list");
  EXPECT_NE(mimeapps.find("text/html=browser.desktop"), std::string::npos);
  const std::string entry =
      read_test_file(home / ".local" / "share" / "applications" / "tolmarin-dezezaviv.desktop");
  EXPECT_NE(entry.find("\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/dadideviviradoroz;\n"), std::string::npos);
}

}  // namespace
