/*
 * Turns window calls into lines for the host process and the host's lines back into calls, state
 * and answers. Everything outgoing passes through one send function, which goes silent after
 * close. Incoming lines are parsed and checked before they have an effect, and a bad one is
 * answered with a reason. Two kinds of number tie questions to answers: the host numbers its
 * bridge calls, and this side numbers its folder dialogs.
 */
#include "shell/window_host_link.h"

#include "base/path_text.h"
#include "shell/window_host_protocol.h"

// The constructor is private, which rules out make_shared. The link must be owned by a shared_ptr,
// because reply_to relies on weak_from_this.
std::shared_ptr<WindowHostLink> WindowHostLink::create(BridgeHandler on_message, SendLine send) {
  return std::shared_ptr<WindowHostLink>(
      new WindowHostLink(std::move(on_message), std::move(send)));
}

void WindowHostLink::send(const Json& message) {
  if (!m_closed) m_send(window_host_line(message));
}

void WindowHostLink::show() { send({{"show", true}}); }

void WindowHostLink::deliver(std::string_view event, const std::string& json_payload) {
  send({{"event", event}, {"payload", parse_json_or_null(json_payload)}});
}

void WindowHostLink::choose_folder(const std::string& title,
                                   const std::optional<std::filesystem::path>& start,
                                   std::function<void(std::optional<std::string>)> done) {
  // The callback is still called, at once and with no folder, so a caller waiting for an answer is
  // not left hanging.
  if (m_closed) {
    done(std::nullopt);
    return;
  }
  const std::uint64_t id = m_next_dialog++;
  // Stored before the question is sent, so even an answer that comes back during the send finds
  // its callback.
  m_dialogs.emplace(id, std::move(done));
  send({{"choose_folder", id},
        {"title", title},
        {"start", start ? Json(path_text(*start)) : Json(nullptr)}});
}

std::unique_ptr<BridgeReply> WindowHostLink::reply_to(const Json& call_id) {
  return std::make_unique<BridgeReply>(
      [link = weak_from_this(), call_id](std::expected<std::string, std::string> answer) {
        const auto self = link.lock();
        if (!self) return;
        if (answer) {
          self->send({{"reply", call_id}, {"value", parse_json_or_null(*answer)}});
        } else {
          self->send({{"reply", call_id}, {"error", answer.error()}});
        }
      });
}

std::expected<void, std::string> WindowHostLink::receive(std::string_view line) {
  const Json message = parse_json_or_null(line);
  if (!message.is_object()) return std::unexpected("not a message of the window's");
  // The keys are tested in a fixed order and the first one present decides, so a line with both
  // "call" and "visible" is handled only as a call.
  if (const auto call = message.find("call"); call != message.end()) {
    const auto body = message.find("message");
    // The number must be a non-negative integer: 7 passes, while -1 and "7" are refused. The
    // message may be any JSON, null included, but has to be present.
    if (!call->is_number_unsigned() || body == message.end()) {
      return std::unexpected("a bridge call without its number or message");
    }
    m_on_message(*body, reply_to(*call));
    return {};
  }
  if (const auto visible = message.find("visible"); visible != message.end()) {
    if (!visible->is_boolean()) return std::unexpected("a visibility that is not true or false");
    m_visible = visible->get<bool>();
    return {};
  }
  if (const auto folder = message.find("folder"); folder != message.end()) {
    const auto path = message.find("path");
    if (!folder->is_number_unsigned() || path == message.end() ||
        !(path->is_string() || path->is_null())) {
      return std::unexpected("a folder answer without its number or path");
    }
    const auto waiting = m_dialogs.find(folder->get<std::uint64_t>());
    if (waiting == m_dialogs.end()) return std::unexpected("an answer to no folder question");
    // Moved out and erased before it is called, so a second answer with the same number finds
    // nothing, and the callback may open a new dialog without disturbing this entry.
    auto done = std::move(waiting->second);
    m_dialogs.erase(waiting);
    done(path->is_string() ? std::optional(path->get<std::string>()) : std::nullopt);
    return {};
  }
  // A "failed" that is not a string falls through to the general refusal below.
  if (const auto failed = message.find("failed"); failed != message.end() && failed->is_string()) {
    m_failure = failed->get<std::string>();
    return {};
  }
  return std::unexpected("not a message of the window's");
}

void WindowHostLink::close() {
  m_closed = true;
  m_visible = false;
  // The map is emptied before any callback runs. One that asks for another folder gets its
  // cancellation at once, since the link is already marked closed, and a second close finds no one
  // left to tell.
  auto waiting = std::move(m_dialogs);
  m_dialogs.clear();
  for (auto& [id, done] : waiting) done(std::nullopt);
}
