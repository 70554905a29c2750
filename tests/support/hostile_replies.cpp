#include "support/hostile_replies.h"

#include <chrono>
#include <thread>

FakeReply deeply_nested_reply(int status) {
  return FakeReply{status, std::string(70'000, '[') + std::string(70'000, ']')};
}

FakeReply endless_reply() {
  FakeReply reply{200, "", "application/octet-stream"};
  reply.stream = [](httplib::DataSink& sink) {
    static const std::string piece(64 * 1024, 'x');
    return sink.write(piece.data(), piece.size());
  };
  return reply;
}

FakeReply gigabyte_reply() {
  FakeReply reply = endless_reply();
  reply.announced_length = std::size_t{1} << 30;
  return reply;
}

FakeReply slow_drip_reply() {
  FakeReply reply{200, "", "application/json"};
  reply.stream = [](httplib::DataSink& sink) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return sink.write(" ", 1);
  };
  return reply;
}

FakeReply redirect_reply(std::string location, int status) {
  FakeReply reply{status, "", "text/plain"};
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}
