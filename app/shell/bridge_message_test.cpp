#include "shell/bridge_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BridgeMessage, ReadsACallsIdAndLeavesTheRequest) {
  const auto call = read_bridge_call(Json::parse(
      R"({"id":"0f8e2c1a-6b7d-4e5f-9a0b-1c2d3e4f5a6b:17","kind":"invoke","command":"pair","args":{}})"));
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->id, "0f8e2c1a-6b7d-4e5f-9a0b-1c2d3e4f5a6b:17");
  EXPECT_EQ(call->request, Json::parse(R"({"kind":"invoke","command":"pair","args":{}})"));

  // Without a usable id nothing can be answered: numbers (the old form, ambiguous across page
  // loads), empty or overlong text, text with characters an answer should not echo.
  const std::string overlong = R"({"id":")" + std::string(81, 'a') + R"(","kind":"invoke"})";
  for (const std::string& refused :
       {std::string(R"({"id":1,"kind":"invoke"})"), std::string(R"({"kind":"invoke"})"),
        std::string(R"({"id":"","kind":"invoke"})"), std::string(R"({"id":null})"),
        std::string(R"({"id":"a b"})"), std::string(R"({"id":"a\"<b>"})"),
        std::string(R"({"id":["x"]})"), std::string(R"("x:1")"), std::string("null"), overlong}) {
    EXPECT_FALSE(read_bridge_call(Json::parse(refused))) << refused;
  }
  EXPECT_TRUE(read_bridge_call(Json::parse(R"({"id":")" + std::string(80, 'a') + R"("})")));
}

TEST(BridgeMessage, AnswersNameTheirCallAndCarryTheValueAsText) {
  EXPECT_EQ(to_compact_json(bridge_answer("p:3", Json::parse(R"({"z":1,"a":[true,null]})"))),
            R"({"kind":"answer","id":"p:3","value":"{\"z\":1,\"a\":[true,null]}"})");
  EXPECT_EQ(to_compact_json(bridge_answer("p:4", Json())),
            R"({"kind":"answer","id":"p:4","value":"null"})");
  EXPECT_EQ(to_compact_json(bridge_refusal("p:5", "not allowed")),
            R"({"kind":"answer","id":"p:5","error":"not allowed"})");
  EXPECT_EQ(to_compact_json(bridge_event("status", Json::parse(R"({"paired":true})"))),
            R"({"kind":"event","event":"status","payload":{"paired":true}})");
}

}  // namespace
