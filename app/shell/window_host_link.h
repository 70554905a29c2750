#pragma once

// The program's side of one window host process (window_host_protocol.h): the window seam's
// calls become messages for the host, and the host's messages become bridge calls for the
// program. A link lives as long as its host: an answer that arrives after the host has gone, or
// after another host has taken its place, goes nowhere, as it would into a released view.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/main_window.h"

class WindowHostLink : public std::enable_shared_from_this<WindowHostLink> {
 public:
  // `send` writes one line to the host; `on_message` takes the page's bridge calls.
  using SendLine = std::function<void(std::string line)>;
  static std::shared_ptr<WindowHostLink> create(BridgeHandler on_message, SendLine send);

  void show();
  void deliver(std::string_view event, const std::string& json_payload);
  void choose_folder(const std::string& title, const std::optional<std::filesystem::path>& start,
                     std::function<void(std::optional<std::string>)> done);

  // One line from the host; what is wrong with it when it is not one of the host's messages.
  std::expected<void, std::string> receive(std::string_view line);

  // The host has gone: dialogs waiting for it count as cancelled and nothing more is sent.
  void close();

  // As the host last told it.
  bool visible() const { return m_visible; }
  // Why the host could not make the window, when it said so.
  const std::optional<std::string>& failure() const { return m_failure; }

 private:
  WindowHostLink(BridgeHandler on_message, SendLine send)
      : m_on_message(std::move(on_message)), m_send(std::move(send)) {}
  void send(const Json& message);
  std::unique_ptr<BridgeReply> reply_to(const Json& call_id);

  BridgeHandler m_on_message;
  SendLine m_send;
  bool m_closed = false;
  bool m_visible = false;
  std::optional<std::string> m_failure;
  std::uint64_t m_next_dialog = 1;
  std::map<std::uint64_t, std::function<void(std::optional<std::string>)>> m_dialogs;
};
