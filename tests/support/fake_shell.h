#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "state/shell.h"

// Records what the core asked of the desktop. Safe to call from several threads.
class FakeShell final : public Shell {
 public:
  // One emit call; the payload is the JSON text exactly as handed in, not parsed.
  struct Event {
    std::string name;
    std::string payload;
  };

  void emit(std::string_view event, std::string json_payload) override;
  void show_main_window() override;
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> enable_autostart() override;
  void exit(int status) override;
  void restart() override;
  void notify(std::string text) override;
  void status_changed() override;

  std::vector<Event> events() const;
  std::vector<std::string> events_named(std::string_view name) const;
  int shows() const;
  // Holds just the addresses whose opening succeeded; refused ones are left out.
  std::vector<std::string> opened_urls() const;
  int autostart_enables() const;
  std::vector<int> exits() const;
  int restarts() const;
  std::vector<std::string> notifications() const;

  // Makes the next open_url / enable_autostart calls fail with this text.
  void fail_open_url(std::string message);
  void fail_autostart(std::string message);

 private:
  // Mutable so that the const readers can lock it. It is not recursive, so a method holding it
  // must not call another one that locks.
  mutable std::mutex m_mutex;
  std::vector<Event> m_events;
  int m_shows = 0;
  std::vector<std::string> m_opened_urls;
  int m_autostart_enables = 0;
  std::vector<int> m_exits;
  int m_restarts = 0;
  std::vector<std::string> m_notifications;
  // Empty means the call succeeds; any other text is returned as its error.
  std::string m_open_url_failure;
  std::string m_autostart_failure;
};
