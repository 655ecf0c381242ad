// The bridge protocol's lines: requests as the client writes them and the bridge decodes them, replies both ways.

#include "vst2host/bridge/protocol.h"

#include <gtest/gtest.h>

namespace vst2host::bridge {
namespace {

// The tail shared by the unknown-variant messages, listing the tags in a fixed order.
constexpr const char* kVariants =
    "expected one of `load`, `get_state`, `set_state`, `open_editor`, `close_editor`, `quit`";

// Compares whole lines, so key order, spacing and the closing newline are all fixed. Text outside
// ASCII stays as it is, quotes and backslashes are escaped, and a whole sample rate keeps its .0.
TEST(BridgeRequest, LinesAreCompactWithTheTagFirst) {
  EXPECT_EQ(request_line(Load{"/vst/Синт \"x\".so", 44100.0, "Local\\KelvaneBridge-7-1", 256}),
            "{\"cmd\":\"load\",\"path\":\"/vst/Синт \\\"x\\\".so\",\"sample_rate\":44100.0,"
            "\"channel\":\"Local\\\\KelvaneBridge-7-1\",\"max_block\":256}\n");
  EXPECT_EQ(request_line(Load{"p", 48000.5, "c", 0}),
            "{\"cmd\":\"load\",\"path\":\"p\",\"sample_rate\":48000.5,\"channel\":\"c\",\"max_block\":0}\n");
  EXPECT_EQ(request_line(GetState{}), "{\"cmd\":\"get_state\"}\n");
  EXPECT_EQ(request_line(SetState{"S0xWMg=="}), "{\"cmd\":\"set_state\",\"data\":\"S0xWMg==\"}\n");
  EXPECT_EQ(request_line(OpenEditor{"Piano (32-бит) — Kelvane"}),
            "{\"cmd\":\"open_editor\",\"title\":\"Piano (32-бит) — Kelvane\"}\n");
  EXPECT_EQ(request_line(CloseEditor{}), "{\"cmd\":\"close_editor\"}\n");
  EXPECT_EQ(request_line(Quit{}), "{\"cmd\":\"quit\"}\n");
}

TEST(BridgeRequest, EveryLineTheClientWritesDecodesToTheSameRequest) {
  const std::vector<Request> requests = {Load{"/a/b.so", 96000.0, "Local\\K-1-2", 64}, GetState{},
                                         SetState{"AAEC"}, OpenEditor{"t"}, CloseEditor{}, Quit{}};
  for (const auto& request : requests) {
    auto line = request_line(request);
    // decode_request takes the line without the newline that request_line puts at its end.
    line.pop_back();
    const auto decoded = decode_request(line);
    ASSERT_TRUE(decoded.ok()) << line << ": " << decoded.error().chain();
    EXPECT_EQ(decoded->index(), request.index()) << line;
    // Writing the decoded request again compares every field at once; the index check above shows
    // that it is the same kind of request.
    EXPECT_EQ(request_line(*decoded), request_line(request));
  }
}

TEST(BridgeRequest, DecodesLooseButValidForms) {
  // The tag may come last, so the fields before it have to be kept until the kind is known. A
  // sample rate written as an integer is accepted too.
  const auto last = decode_request(R"({"path":"/p.so","sample_rate":44100,"channel":"c","max_block":8,"cmd":"load"})");
  ASSERT_TRUE(last.ok()) << last.error().chain();
  const auto& load = std::get<Load>(*last);
  EXPECT_EQ(load.path, "/p.so");
  EXPECT_EQ(load.sample_rate, 44100.0);
  EXPECT_EQ(load.channel, "c");
  EXPECT_EQ(load.max_block, 8u);

  // A missing max_block reads as 0, unlike the other fields of load, and spaces around the object
  // do no harm.
  const auto no_block = decode_request(R"( {"cmd":"load","path":"p","sample_rate":4.8e4,"channel":"c"} )");
  ASSERT_TRUE(no_block.ok()) << no_block.error().chain();
  EXPECT_EQ(std::get<Load>(*no_block).max_block, 0u);
  EXPECT_EQ(std::get<Load>(*no_block).sample_rate, 48000.0);

  // Keys the request has no use for are skipped whatever their type, even one that another request
  // uses, and the cmd inside the nested object does not count as a second tag.
  const auto extra = decode_request(R"({"cmd":"get_state","title":5,"x":[1,{"cmd":"quit"}],"data":null})");
  ASSERT_TRUE(extra.ok()) << extra.error().chain();
  EXPECT_TRUE(std::holds_alternative<GetState>(*extra));
  EXPECT_TRUE(std::holds_alternative<Quit>(*decode_request("{\"cmd\":\"quit\",\"quit\":\"quit\"}")));
}

TEST(BridgeRequest, RefusesWithTheDecodersMessage) {
  struct Case {
    const char* line;
    std::string message;
  };
  // Columns count from 1. A wrong value is reported where it starts, a duplicate at its second key
  // and a missing field at the closing brace: in the first line the value's opening quote is
  // column 8, and the open_editor line ends at column 21. 4294967296 is one more than a u32 holds.
  const Case cases[] = {
      {R"({"cmd":"Load"})", std::string("unknown variant `Load`, ") + kVariants + " at line 1 column 8"},
      {R"({"cmd":"open"})", std::string("unknown variant `open`, ") + kVariants + " at line 1 column 8"},
      {R"({"cmd":"open_editor"})", "missing field `title` at line 1 column 21"},
      {R"({"cmd":"set_state","x":1})", "missing field `data` at line 1 column 25"},
      {R"({"cmd":"load","path":"p","channel":"c"})", "missing field `sample_rate` at line 1 column 39"},
      {R"({"cmd":"load","path":"p","sample_rate":null,"channel":"c"})",
       "invalid type: null, expected f64 at line 1 column 40"},
      {R"({"cmd":"load","path":1,"sample_rate":1,"channel":"c"})",
       "invalid type: integer `1`, expected a string at line 1 column 22"},
      {R"({"cmd":"load","path":"p","sample_rate":1,"channel":"c","max_block":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 68"},
      {R"({"cmd":"load","path":"p","sample_rate":1,"channel":"c","max_block":1.5})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 68"},
      {R"({"cmd":"load","path":"p","sample_rate":1,"channel":"c","max_block":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 68"},
      {R"({"cmd":"load","path":"a","path":"b","sample_rate":1,"channel":"c"})",
       "duplicate field `path` at line 1 column 26"},
      {R"({"cmd":"quit","cmd":"quit"})", "duplicate field `cmd` at line 1 column 15"},
      {R"({"title":"t"})", "missing field `cmd` at line 1 column 13"},
      {R"({"cmd":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 8"},
      {R"("quit")", "invalid type: string \"quit\", expected internally tagged enum Request at line 1 column 1"},
      {R"(["quit"])", "invalid type: sequence, expected internally tagged enum Request at line 1 column 1"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_request(c.line);
    ASSERT_FALSE(decoded.ok()) << c.line;
    EXPECT_EQ(decoded.error().chain(), c.message) << c.line;
  }
  // For text that is not valid JSON only the position is required, not the wording: an empty line,
  // text after the object, an object cut short and a byte order mark.
  for (const char* broken : {"", "{\"cmd\":\"quit\"} x", "{\"cmd\":", "\xEF\xBB\xBF{}"}) {
    const auto decoded = decode_request(broken);
    ASSERT_FALSE(decoded.ok()) << broken;
    EXPECT_NE(decoded.error().chain().find(" at line 1 column "), std::string::npos) << decoded.error().chain();
  }
}

TEST(BridgeReply, LineHasEveryFieldInOrderAfterAFreshLineAndTheMarker) {
  Reply reply;
  reply.ok = true;
  reply.name = "Синт";
  reply.vendor = "V";
  reply.is_synth = true;
  reply.outputs = 4;
  reply.has_editor = true;
  reply.bus_names = {"Out 1/2", "Out 3/4"};
  // The leading newline ends whatever unfinished line the plug-in may have printed, so the marker
  // starts a line of its own.
  EXPECT_EQ(reply_line(reply),
            "\n\x01KLB:{\"ok\":true,\"error\":\"\",\"name\":\"Синт\",\"vendor\":\"V\",\"is_synth\":true,\"outputs\":4,"
            "\"inputs\":0,\"has_editor\":true,\"bus_names\":[\"Out 1/2\",\"Out 3/4\"],\"data\":\"\"}\n");
  // A default reply still writes all ten fields, as the reading side requires them.
  EXPECT_EQ(reply_line(Reply{}),
            "\n\x01KLB:{\"ok\":false,\"error\":\"\",\"name\":\"\",\"vendor\":\"\",\"is_synth\":false,\"outputs\":0,"
            "\"inputs\":0,\"has_editor\":false,\"bus_names\":[],\"data\":\"\"}\n");

  const std::string line = reply_line(reply);
  // Takes off the first and last newline, which leaves the line as a reader that splits at
  // newlines would see it.
  const std::string_view inner = std::string_view(line).substr(1, line.size() - 2);
  const auto text = reply_text(inner);
  ASSERT_TRUE(text.has_value());
  const auto decoded = decode_reply(*text);
  ASSERT_TRUE(decoded.ok()) << decoded.error().chain();
  EXPECT_EQ(*decoded, reply);
}

TEST(BridgeReply, TheLastMarkerOfALineIsTheReply) {
  // Output before the marker is ignored, and the spaces and carriage return at the end are
  // trimmed.
  EXPECT_EQ(reply_text("plug-in says hi\x01KLB:{\"ok\":true}  \r"), std::optional<std::string_view>("{\"ok\":true}"));
  EXPECT_EQ(reply_text("\x01KLB:old\x01KLB:new"), std::optional<std::string_view>("new"));
  // Without the \x01 byte the letters are ordinary output.
  EXPECT_EQ(reply_text("KLB:{\"ok\":true}"), std::nullopt);
  EXPECT_EQ(reply_text(""), std::nullopt);
}

TEST(BridgeReply, ReadingWantsAllTenKeysOnce) {
  const std::string all =
      R"("ok":false,"error":"e","name":"","vendor":"","is_synth":false,"outputs":0,"inputs":0,"has_editor":false,"bus_names":[],"data":"")";
  // The copy of all is cut before its data key because data already stands in front; otherwise it
  // would be a duplicate. The order is free and the unknown key is skipped.
  const auto shuffled = decode_reply(R"({"data":"QQ==","extra":[1],)" + all.substr(0, all.rfind(",\"data\"")) + "}");
  ASSERT_TRUE(shuffled.ok()) << shuffled.error().chain();
  EXPECT_EQ(shuffled->data, "QQ==");
  EXPECT_EQ(shuffled->error, "e");

  // Only ok is there, so the next field in the order of the line, error, is the one named, at the
  // closing brace in column 11.
  EXPECT_EQ(decode_reply(R"({"ok":true})").error().chain(), "missing field `error` at line 1 column 11");
  // The opening brace, the 128 characters of all and a comma come first, so the second ok starts
  // at column 131.
  EXPECT_EQ(decode_reply("{" + all + R"(,"ok":true})").error().chain(), "duplicate field `ok` at line 1 column 131");
  EXPECT_EQ(decode_reply("5").error().chain(), "invalid type: integer `5`, expected struct Reply at line 1 column 1");
  EXPECT_EQ(decode_reply(R"({"ok":1})").error().chain(), "invalid type: integer `1`, expected a boolean at line 1 column 7");
}

}  // namespace
}  // namespace vst2host::bridge
