/*
 * Translates requests and replies to and from single lines of JSON. A request is an object whose
 * "cmd" member picks the Request alternative; a reply is a flat object behind a marker, which lets
 * it be found among other output. request_line() pairs with decode_request(), and reply_line()
 * with reply_text() followed by decode_reply(), so a field changed in a writer must change in its
 * reader too.
 */
#include "vst2host/bridge/protocol.h"

#include <initializer_list>

namespace vst2host::bridge {

namespace {

using common::json::Record;
using common::json::Value;
using common::json::Writer;

// Joins the lambdas into one callable for std::visit. A Request alternative without a lambda of
// its own does not compile, so a new command cannot be forgotten in request_line().
template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

constexpr std::string_view kEnumName = "internally tagged enum Request";

// The tag's own reader: any text is taken here; the variant is matched after.
common::Status read_tag(const Value& v, std::string& out) {
  if (!v.is_string()) return common::json::invalid_type(v, "variant identifier");
  out = v.as_string();
  return common::ok();
}

// Reads the variant's fields; "cmd" is declared too, so that a second one is refused.
template <typename Fields>
common::Result<Request> read_variant(const Value& v, Request request, Fields&& fields) {
  std::string tag;
  Record record(v, kEnumName);
  record.custom("cmd", [&](const Value& value) { return read_tag(value, tag); }, true);
  // Only declares the fields, bound to members of this local request; read() fills them in, so the
  // request must stay in place until then.
  fields(record, request);
  KV_TRY(record.read());
  return request;
}

common::Result<Request> read_request(const Value& v) {
  if (!v.is_object()) return common::json::invalid_type(v, kEnumName);
  // The tag first: its absence, kind or value decides before any field is read.
  const Value* tag = nullptr;
  for (const auto& member : v.members()) {
    // The first "cmd" decides: with "quit" followed by "load" the object is read as a quit, and
    // the second tag is left to that variant's record.
    if (member.key == "cmd" && tag == nullptr) tag = &member.value;
  }
  if (tag == nullptr)
    return common::Error("missing field `cmd`" + common::json::position_suffix(v.end()));
  std::string cmd;
  KV_TRY(read_tag(*tag, cmd));
  const auto none = [](Record&, Request&) {};
  if (cmd == "load") {
    return read_variant(v, Load{}, [](Record& r, Request& out) {
      // Holds a Load for certain, since read_variant() passes on the Load{} given above; the other
      // variants rely on the same pairing.
      auto& load = std::get<Load>(out);
      r.required("path", load.path)
          .required("sample_rate", load.sample_rate)
          .required("channel", load.channel)
          .field("max_block", load.max_block);
    });
  }
  if (cmd == "get_state") return read_variant(v, GetState{}, none);
  if (cmd == "set_state")
    return read_variant(v, SetState{}, [](Record& r, Request& out) { r.required("data", std::get<SetState>(out).data); });
  if (cmd == "open_editor") {
    return read_variant(v, OpenEditor{},
                        [](Record& r, Request& out) { r.required("title", std::get<OpenEditor>(out).title); });
  }
  if (cmd == "close_editor") return read_variant(v, CloseEditor{}, none);
  if (cmd == "quit") return read_variant(v, Quit{}, none);
  // Keep this list in step with the comparisons above: it names the commands they accept.
  return common::json::unknown_variant(*tag, cmd,
                                       {"load", "get_state", "set_state", "open_editor", "close_editor", "quit"});
}

}  // namespace

std::string request_line(const Request& request) {
  // Compact style keeps the object on one line, as the line end is what closes a request.
  Writer w(common::json::Style::Compact);
  w.begin_object();
  std::visit(Overloaded{
                 [&](const Load& r) {
                   w.member("cmd", "load").member("path", r.path).member("sample_rate", r.sample_rate);
                   w.member("channel", r.channel).member("max_block", r.max_block);
                 },
                 [&](const GetState&) { w.member("cmd", "get_state"); },
                 [&](const SetState& r) { w.member("cmd", "set_state").member("data", r.data); },
                 [&](const OpenEditor& r) { w.member("cmd", "open_editor").member("title", r.title); },
                 [&](const CloseEditor&) { w.member("cmd", "close_editor"); },
                 [&](const Quit&) { w.member("cmd", "quit"); },
             },
             request);
  w.end_object();
  return w.take() + "\n";
}

common::Result<Request> decode_request(std::string_view line) {
  const Value value = KV_TRY(common::json::parse(line));
  return read_request(value);
}

std::string reply_line(const Reply& reply) {
  Writer w(common::json::Style::Compact);
  w.begin_object();
  w.member("ok", reply.ok).member("error", reply.error).member("name", reply.name).member("vendor", reply.vendor);
  w.member("is_synth", reply.is_synth).member("outputs", reply.outputs).member("inputs", reply.inputs);
  w.member("has_editor", reply.has_editor).member("bus_names", reply.bus_names).member("data", reply.data);
  w.end_object();
  // Starts on a fresh line, so that output left without a line end does not run into the reply.
  std::string line = "\n";
  line += kReplyMarker;
  line += w.text();
  line += '\n';
  return line;
}

std::optional<std::string_view> reply_text(std::string_view line) {
  // Takes the last marker, so stray text ahead of it on the line does no harm: "abc", the marker
  // and "{}" give "{}".
  const auto at = line.rfind(kReplyMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view text = line.substr(at + kReplyMarker.size());
  // Splitting at "\n" can leave the "\r" of a "\r\n" line end, which is dropped here with other
  // trailing blanks. The result is still a view into line and lives no longer than it.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

common::Result<Reply> decode_reply(std::string_view text) {
  const Value value = KV_TRY(common::json::parse(text));
  Reply reply;
  // Each field is required, even in a failure reply, which is why reply_line() writes them all
  // whatever the request was. Success here means only that the reply was well formed;
  // Control::call() looks at ok afterwards.
  KV_TRY(Record(value, "struct Reply")
             .required("ok", reply.ok)
             .required("error", reply.error)
             .required("name", reply.name)
             .required("vendor", reply.vendor)
             .required("is_synth", reply.is_synth)
             .required("outputs", reply.outputs)
             .required("inputs", reply.inputs)
             .required("has_editor", reply.has_editor)
             .required("bus_names", reply.bus_names)
             .required("data", reply.data)
             .read());
  return reply;
}

}  // namespace vst2host::bridge
