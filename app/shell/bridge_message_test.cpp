#include "shell/bridge_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/main_window.h"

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

TEST(BridgeMessage, RepliesBecomeAnswersNamingTheirCallWithTheValueAsText) {
  std::vector<std::string> posted;
  const auto reply_to = [&](std::string id) {
    return std::make_unique<BridgeReply>([&posted, id](auto answer) {
      posted.push_back(to_compact_json(bridge_answer(id, answer)));
    });
  };
  reply_to("p:3")->resolve(Json::parse(R"({"z":1,"a":[true,null]})"));
  reply_to("p:4")->resolve(Json());
  reply_to("p:5")->reject("not allowed");
  reply_to("p:6");  // dropped unanswered
  EXPECT_EQ(posted, (std::vector<std::string>{
                        R"({"kind":"answer","id":"p:3","value":"{\"z\":1,\"a\":[true,null]}"})",
                        R"({"kind":"answer","id":"p:4","value":"null"})",
                        R"({"kind":"answer","id":"p:5","error":"not allowed"})",
                        R"({"kind":"answer","id":"p:6","error":"The program stopped before answering"})",
                    }));
  EXPECT_EQ(to_compact_json(bridge_event("status", Json::parse(R"({"paired":true})"))),
            R"({"kind":"event","event":"status","payload":{"paired":true}})");
}

}  // namespace
