/*
 * Logs requests in fields behind one mutex, and tests read them back as copies while other threads
 * may still be adding more. Opening an address and enabling autostart first look at a stored
 * failure text and return it without logging the attempt. Exit and restart are only noted, so the
 * caller keeps running.
 */
#include "support/fake_shell.h"

void FakeShell::emit(std::string_view event, std::string json_payload) {
  std::scoped_lock lock(m_mutex);
  // The event name is copied because the view's characters need not outlive this call.
  m_events.push_back({std::string(event), std::move(json_payload)});
}

void FakeShell::show_main_window() {
  std::scoped_lock lock(m_mutex);
  ++m_shows;
}

std::expected<void, std::string> FakeShell::open_url(std::string_view url) {
  std::scoped_lock lock(m_mutex);
  // The text stays set after use, so each later call fails too until fail_open_url is given an
  // empty string.
  if (!m_open_url_failure.empty()) return std::unexpected(m_open_url_failure);
  m_opened_urls.emplace_back(url);
  return {};
}

std::expected<void, std::string> FakeShell::enable_autostart() {
  std::scoped_lock lock(m_mutex);
  if (!m_autostart_failure.empty()) return std::unexpected(m_autostart_failure);
  ++m_autostart_enables;
  return {};
}

void FakeShell::exit(int status) {
  std::scoped_lock lock(m_mutex);
  // Each status is kept in order, so a test can tell a second exit from a single one.
  m_exits.push_back(status);
}

void FakeShell::restart() {
  std::scoped_lock lock(m_mutex);
  ++m_restarts;
}

std::vector<FakeShell::Event> FakeShell::events() const {
  std::scoped_lock lock(m_mutex);
  return m_events;
}

std::vector<std::string> FakeShell::events_named(std::string_view name) const {
  std::scoped_lock lock(m_mutex);
  std::vector<std::string> payloads;
  for (const auto& event : m_events) {
    // Payloads keep the order of emission: after a:1, b:2, a:3, asking for "a" gives 1 and 3. With
    // no match the list is empty.
    if (event.name == name) payloads.push_back(event.payload);
  }
  return payloads;
}

int FakeShell::shows() const {
  std::scoped_lock lock(m_mutex);
  return m_shows;
}

std::vector<std::string> FakeShell::opened_urls() const {
  std::scoped_lock lock(m_mutex);
  return m_opened_urls;
}

int FakeShell::autostart_enables() const {
  std::scoped_lock lock(m_mutex);
  return m_autostart_enables;
}

std::vector<int> FakeShell::exits() const {
  std::scoped_lock lock(m_mutex);
  return m_exits;
}

int FakeShell::restarts() const {
  std::scoped_lock lock(m_mutex);
  return m_restarts;
}

void FakeShell::fail_open_url(std::string message) {
  std::scoped_lock lock(m_mutex);
  m_open_url_failure = std::move(message);
}

void FakeShell::fail_autostart(std::string message) {
  std::scoped_lock lock(m_mutex);
  m_autostart_failure = std::move(message);
}

void FakeShell::notify(std::string text) {
  std::scoped_lock lock(m_mutex);
  m_notifications.push_back(std::move(text));
}

// Nothing outside a window to bring up to date here.
void FakeShell::status_changed() {}

std::vector<std::string> FakeShell::notifications() const {
  std::scoped_lock lock(m_mutex);
  return m_notifications;
}
