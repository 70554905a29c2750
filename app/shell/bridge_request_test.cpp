#include "shell/bridge_request.h"

#include <gtest/gtest.h>

namespace {

TEST(BridgeRequest, ReadsTheThreeKindsAndRefusesEverythingElse) {
  const auto invoke = parse_bridge_request(
      Json::parse(R"({"kind":"invoke","command":"pair","args":{"code":"AB"}})"));
  ASSERT_TRUE(invoke);
  const auto& call = std::get<InvokeRequest>(*invoke);
  EXPECT_EQ(call.command, "pair");
  EXPECT_EQ(call.args, Json::parse(R"({"code":"AB"})"));

  const auto dialog = parse_bridge_request(
      Json::parse(R"({"kind":"dialog","options":{"directory":true,"title":"Pick"}})"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(std::get<FolderDialogRequest>(*dialog).title, "Pick");
  const auto untitled =
      parse_bridge_request(Json::parse(R"({"kind":"dialog","options":{"directory":true}})"));
  EXPECT_EQ(std::get<FolderDialogRequest>(*untitled).title, "Choose your World of Warcraft folder");
  // Extra options (save, multiple) are ignored: it stays a one-folder picker.
  EXPECT_TRUE(std::holds_alternative<FolderDialogRequest>(*parse_bridge_request(Json::parse(
      R"({"kind":"dialog","options":{"directory":true,"save":true,"multiple":true}})"))));

  const auto autostart =
      parse_bridge_request(Json::parse(R"({"kind":"autostart","operation":"disable"})"));
  ASSERT_TRUE(autostart);
  EXPECT_EQ(std::get<AutostartRequest>(*autostart).operation, AutostartOperation::disable);

  const std::vector<const char*> refused = {
      R"("invoke")",
      R"({"kind":"invoke","command":"pair"})",
      R"({"kind":"invoke","command":"pair","args":["x"]})",
      R"({"kind":"dialog","options":{"title":"file picker"}})",
      R"({"kind":"dialog"})",
      R"({"kind":"autostart","operation":"delete"})",
      R"({"kind":"opener","url":"https://example.test"})",
      R"({"kind":"updater","operation":"install"})",
      R"({})",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(parse_bridge_request(Json::parse(text))) << text;
  }
}

}  // namespace
