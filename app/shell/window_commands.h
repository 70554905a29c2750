#pragma once

// The commands the window's page may call, by exact name. Each takes its arguments as one
// JSON object and resolves with JSON or rejects with a message for the user.

#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"
#include "state/app_context.h"

struct WindowCommand {
  std::string_view name;
  // Commands that wait on the network run as a task and answer when it ends; the others run at
  // once on the thread that received the call.
  bool runs_as_task;
  std::expected<Json, std::string> (*run)(AppContext& app, const Json& args);
};

// The command of that exact name, or null: no other name is callable from the page.
const WindowCommand* find_window_command(std::string_view name);

inline constexpr std::string_view kUnpairedMessage =
    "Unpaired. Pair again from the website's Settings page to keep syncing.";
