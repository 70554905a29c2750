#include "game/installer_hint.h"

std::string_view installer_hint() {
  return "Try running Tolmarin Dezezaviv as administrator once, or move WoW out of Program Files.";
}
