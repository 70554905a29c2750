#include "support/sync_fixture.h"

#include "base/path_text.h"
#include "state/settings.h"

SyncFixture::SyncFixture()
    : http(make_http_client()), app{AppState(),
                                    shell,
                                    *http,
                                    clock,
                                    tasks,
                                    dir / "config" / "config.json",
                                    std::chrono::seconds(20),
                                    no_install_roots} {
  app.state.with_locked([&](AppRecord& record) {
    record.settings.site = site.origin();
    record.settings.autostart_offered = true;
    // A chosen folder that holds the game folders add_game_dir makes: the loop's look at every
    // pass finds those with a flavour's name, and never searches this computer's Wine prefixes.
    record.settings.game_root = path_text(dir / "games");
    record.status.game_root = record.settings.game_root;
  });
}

void SyncFixture::pair_with_token(const std::string& token) {
  const Settings copy = app.state.with_locked([&](AppRecord& record) {
    record.settings.token = token;
    record.status.paired = true;
    return record.settings;
  });
  save_settings(app.settings_file, copy);
}

std::filesystem::path SyncFixture::add_game_dir(std::string_view name) {
  const auto path = dir / "games" / name;
  std::filesystem::create_directories(path / "Interface");
  app.state.with_locked([&](AppRecord& record) {
    record.status.game_dirs.push_back({path, std::string(name), std::nullopt, 0, std::nullopt});
  });
  return path;
}

std::filesystem::path SyncFixture::add_saved_file(const std::filesystem::path& game_dir,
                                                  std::string_view account, std::string_view text) {
  const auto file =
      game_dir / "WTF" / "Account" / account / "SavedVariables" / "DadideviViradorozSync.lua";
  write_test_file(file, text);
  return file;
}

void SyncFixture::touch_later(const std::filesystem::path& file, int seconds) {
  std::filesystem::last_write_time(
      file, std::filesystem::last_write_time(file) + std::chrono::seconds(seconds));
}

std::vector<RecordedRequest> SyncFixture::requests_with_action(std::string_view action) const {
  std::vector<RecordedRequest> found;
  for (const auto& request : site.requests()) {
    const Json body = body_of(request);
    if (body.is_object() && body.value("action", "") == action) found.push_back(request);
  }
  return found;
}

Json SyncFixture::body_of(const RecordedRequest& request) {
  return parse_json_or_null(request.body);
}
