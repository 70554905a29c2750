/*
 * Plays the desktop for tests: calls append a text step or change plain fields under m_mutex, and
 * the window and tray it hands out write back into this same object, so it must outlive them.
 * Callbacks for folder choices and tray clicks are stored, then run when the test calls
 * answer_folder_dialog or choose_in_tray, with m_mutex released by then. Stored failure texts
 * decide whether the tray, browser and autostart calls succeed.
 */
#include "support/fake_desktop_platform.h"

class FakeDesktopPlatform::Window final : public MainWindow {
 public:
  explicit Window(FakeDesktopPlatform& platform) : m_platform(platform) {}

  void show() override {
    // Comes before the lock because record takes m_mutex itself, and that mutex is not recursive.
    m_platform.record("show");
    std::scoped_lock lock(m_platform.m_mutex);
    m_platform.m_visible = true;
  }
  bool visible() const override { return m_platform.window_visible(); }
  void deliver(std::string_view event, const std::string& json_payload) override {
    m_platform.record("event " + std::string(event) + " " + json_payload);
  }

 private:
  FakeDesktopPlatform& m_platform;
};

// Keeps its state apart from the steps: the sync item follows every status the core sends.
class FakeDesktopPlatform::FakeTray final : public Tray {
 public:
  explicit FakeTray(FakeDesktopPlatform& platform) : m_platform(platform) {}

  void set_item_enabled(std::string_view id, bool enabled) override {
    std::scoped_lock lock(m_platform.m_mutex);
    m_platform.m_tray_items_enabled[std::string(id)] = enabled;
  }
  void notify(const std::string& title, const std::string& text) override {
    std::scoped_lock lock(m_platform.m_mutex);
    m_platform.m_notifications.push_back(title + ": " + text);
  }

 private:
  FakeDesktopPlatform& m_platform;
};

namespace {

// Turns a stored failure text into a result. Empty means success, so passing an empty string to a
// fail_ method makes its calls succeed again.
std::expected<void, std::string> outcome(const std::string& failure) {
  if (failure.empty()) return {};
  return std::unexpected(failure);
}

}  // namespace

void FakeDesktopPlatform::record(std::string step) {
  std::scoped_lock lock(m_mutex);
  m_steps.push_back(std::move(step));
}

void FakeDesktopPlatform::run_on_ui(std::function<void()> work) {
  // Work that calls run_on_ui again on the same thread runs nested at once, while other threads
  // wait for the outermost piece to end. This lock is separate from m_mutex, so the work can use
  // the other methods here.
  std::scoped_lock one_at_a_time(m_ui);
  work();
}

// The message handler is dropped, so this window never sends the program anything; only deliveries
// towards the page are recorded.
std::expected<std::unique_ptr<MainWindow>, std::string> FakeDesktopPlatform::create_window(
    BridgeHandler) {
  record("create_window");
  return std::make_unique<Window>(*this);
}

std::expected<std::unique_ptr<Tray>, std::string> FakeDesktopPlatform::create_tray(
    std::function<void(std::string_view id)> on_choice) {
  record("create_tray");
  std::scoped_lock lock(m_mutex);
  // The attempt is already among the steps when this fails, and a choice handler from an earlier
  // tray stays in place. The text is not cleared by use, so later calls fail too until it is
  // replaced.
  if (!m_tray_failure.empty()) return std::unexpected(m_tray_failure);
  m_on_tray_choice = std::move(on_choice);
  return std::make_unique<FakeTray>(*this);
}

void FakeDesktopPlatform::choose_folder(MainWindow&, const std::string& title,
                                        const std::optional<std::filesystem::path>& start,
                                        std::function<void(std::optional<std::string>)> done) {
  std::scoped_lock lock(m_mutex);
  // Requests are kept for good, while the callbacks leave their list as they are answered: after
  // two requests and one answer, folder_requests gives two and one dialog is still open.
  m_folder_requests.push_back({title, start});
  m_open_dialogs.push_back(std::move(done));
}

std::expected<void, std::string> FakeDesktopPlatform::register_link_scheme() {
  record("register_link_scheme");
  return {};
}

std::expected<void, std::string> FakeDesktopPlatform::enable_autostart() {
  record("enable_autostart");
  std::scoped_lock lock(m_mutex);
  // A failed change leaves the flag as it was, so autostart_enabled goes on giving the earlier
  // state.
  if (m_autostart_failure.empty()) m_autostart = true;
  return outcome(m_autostart_failure);
}

std::expected<void, std::string> FakeDesktopPlatform::disable_autostart() {
  record("disable_autostart");
  std::scoped_lock lock(m_mutex);
  if (m_autostart_failure.empty()) m_autostart = false;
  return outcome(m_autostart_failure);
}

bool FakeDesktopPlatform::autostart_enabled() {
  std::scoped_lock lock(m_mutex);
  return m_autostart;
}

std::expected<void, std::string> FakeDesktopPlatform::open_in_browser(const std::string& address) {
  // Recorded before the failure is looked up, so a refused address also appears in the steps.
  record("open " + address);
  std::scoped_lock lock(m_mutex);
  return outcome(m_browser_failure);
}

// Only leaves a step and returns, so the caller's code after it still runs in a test.
void FakeDesktopPlatform::end_process(int status) { record("exit " + std::to_string(status)); }

void FakeDesktopPlatform::restart() { record("restart"); }

std::vector<std::string> FakeDesktopPlatform::steps() const {
  std::scoped_lock lock(m_mutex);
  return m_steps;
}

bool FakeDesktopPlatform::window_visible() const {
  std::scoped_lock lock(m_mutex);
  return m_visible;
}

void FakeDesktopPlatform::fail_tray(std::string message) {
  std::scoped_lock lock(m_mutex);
  m_tray_failure = std::move(message);
}

void FakeDesktopPlatform::fail_browser(std::string message) {
  std::scoped_lock lock(m_mutex);
  m_browser_failure = std::move(message);
}

void FakeDesktopPlatform::fail_autostart(std::string message) {
  std::scoped_lock lock(m_mutex);
  m_autostart_failure = std::move(message);
}

std::vector<FakeDesktopPlatform::FolderRequest> FakeDesktopPlatform::folder_requests() const {
  std::scoped_lock lock(m_mutex);
  return m_folder_requests;
}

void FakeDesktopPlatform::answer_folder_dialog(std::optional<std::string> folder) {
  std::function<void(std::optional<std::string>)> done;
  {
    std::scoped_lock lock(m_mutex);
    // With no dialog open the answer is dropped, not kept for the next one.
    if (m_open_dialogs.empty()) return;
    // Taken off the list before it is called, so a callback that asks for another folder can lock
    // m_mutex, and its new request joins the end of the list.
    done = std::move(m_open_dialogs.front());
    m_open_dialogs.erase(m_open_dialogs.begin());
  }
  done(std::move(folder));
}

void FakeDesktopPlatform::choose_in_tray(std::string_view id) {
  std::function<void(std::string_view)> on_choice;
  {
    std::scoped_lock lock(m_mutex);
    // Copied, not moved, because a tray item can be chosen again; the call below then runs without
    // the lock, leaving the handler free to use this object.
    on_choice = m_on_tray_choice;
  }
  if (on_choice) on_choice(id);
}

std::optional<bool> FakeDesktopPlatform::tray_item_enabled(std::string_view id) const {
  std::scoped_lock lock(m_mutex);
  // The map looks up by std::string only, so the view is copied into a key first.
  const auto item = m_tray_items_enabled.find(std::string(id));
  if (item == m_tray_items_enabled.end()) return std::nullopt;
  return item->second;
}

std::vector<std::string> FakeDesktopPlatform::notifications() const {
  std::scoped_lock lock(m_mutex);
  return m_notifications;
}
