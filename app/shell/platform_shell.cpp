#include "shell/platform_shell.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/unicode_text.h"
#include "base/url.h"
#include "state/shipped_settings.h"

std::expected<std::string, std::string> checked_web_address(std::string_view text) {
  // Only web addresses reach the browser; nothing else (a file, a program) may be opened this way.
  const auto parsed = Url::parse(text);
  if (!parsed || (parsed->scheme() != "https" && parsed->scheme() != "http")) {
    return std::unexpected("Only web addresses can be opened");
  }
  return parsed->href();
}

void PlatformShell::emit(std::string_view event, std::string json_payload) {
  m_platform.run_on_ui([this, event = std::string(event), payload = std::move(json_payload)] {
    if (m_window) m_window->deliver(event, payload);
  });
}

void PlatformShell::show_main_window() {
  m_platform.run_on_ui([this] {
    if (m_window) m_window->show();
  });
}

std::expected<void, std::string> PlatformShell::open_url(std::string_view url) {
  const auto address = checked_web_address(url);
  if (!address) return std::unexpected(address.error());
  if (auto opened = m_platform.open_in_browser(*address); !opened) {
    log_warning("The browser could not be started for {}: {}", *address, opened.error());
    // The player can still get there: the address is shown to open by hand.
    return std::unexpected(
        fmt::format("no web browser could be started. Open {} in a browser by hand", *address));
  }
  return {};
}

namespace {

constexpr std::size_t kLongestNotification = 400;

}  // namespace

std::expected<void, std::string> PlatformShell::enable_autostart() {
  return m_platform.enable_autostart();
}

void PlatformShell::exit(int status) { m_platform.end_process(status); }

void PlatformShell::restart() { m_platform.restart(); }

void PlatformShell::notify(std::string outcome) {
  log_info("tray outcome: {}", log_safe(outcome));
  // An outcome may quote the site or a folder's name: a notification shows a short line of it,
  // with nothing in it that reorders or splits what the player reads.
  m_platform.run_on_ui([this, text = displayable_text(outcome, kLongestNotification)] {
    if (m_tray) m_tray->notify(std::string(shipped::kProductName), text);
  });
}

void PlatformShell::set_tray(Tray* tray, const AppState* state) {
  m_tray = tray;
  m_state = state;
  update_tray();
}

void PlatformShell::status_changed() {
  m_platform.run_on_ui([this] { update_tray(); });
}

void PlatformShell::update_tray() {
  if (!m_tray || !m_state) return;
  // Runs after every status the window gets: only the one flag is read, not a whole copy.
  const bool paired =
      m_state->with_locked([](const AppRecord& record) { return record.status.paired; });
  m_tray->set_item_enabled("sync", paired);
}
