#include "site/upload_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace {

// Everything `body` gives, read `room` bytes at a time, then asked once more: a body that has
// ended must stay ended.
std::string read_all(UploadBody& body, std::size_t room) {
  std::string written;
  std::string piece(room, '\0');
  for (;;) {
    const std::size_t count = body.read(piece.data(), room);
    EXPECT_LE(count, room);
    if (count == 0) break;
    written.append(piece, 0, count);
  }
  EXPECT_EQ(body.read(piece.data(), room), 0u);
  return written;
}

// Each text is read whole in pieces of one byte (every escape and the opening and closing cut at
// every place), of an odd size that falls inside escapes and multibyte characters, and of more
// than the whole body: every way gives the bytes of the compact form, and exactly its announced
// size.
TEST(UploadBody, IsTheCompactJsonOfTheUploadInAnyPieces) {
  std::string every_control_byte;
  for (char c = 0; c < 0x20; ++c) every_control_byte += c;
  std::string long_text;
  while (long_text.size() < 300'000) {
    long_text += "DadideviViradorozSyncDB[\"obs\"][1] = \"Ærin \\\"x\\\"\"\n\t\x01 中 😀\x7f\r\n";
  }
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"empty", ""},
      {"plain", "DadideviViradorozSyncDB = {}"},
      {"quotes", "\"\"a\"\""},
      {"backslashes", "\\ \\\\ \\n \\u0000"},
      {"every control byte", every_control_byte},
      {"NUL bytes", std::string(3, '\0')},
      {"DEL", "\x7f"},
      {"multibyte UTF-8", "é ü 中 😀 \xEF\xBB\xBF"},
      {"long, mixed", long_text},
  };
  for (const auto& [label, text] : texts) {
    const std::string expected = to_compact_json(Json{{"action", "upload"}, {"lua", text}});
    for (const std::size_t room : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      SCOPED_TRACE(testing::Message() << label << ", pieces of " << room);
      UploadBody body(text);
      EXPECT_EQ(body.source().size, expected.size());
      EXPECT_EQ(read_all(body, room), expected);
    }
  }
}

}  // namespace
