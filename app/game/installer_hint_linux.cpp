#include "game/installer_hint.h"

std::string_view installer_hint() {
  return "Make sure the game folder belongs to you and you may write to it (check its owner and "
         "permissions).";
}
