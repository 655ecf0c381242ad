/*
 * Reads and writes the step-entry record as one JSON object, the two functions sharing its key
 * names. Reading is all or nothing: values gather in a local record that replaces the caller's
 * only once every member has been accepted.
 */
#include "editing/step_config.h"

namespace style_editor::stepui {

using common::json::Value;
using settings_json::Lenient;

common::Status settings_read(const Value& v, StepConfig& out, const Where& at) {
  // Starting from defaults rather than from `out` keeps the caller's old values from showing
  // through where members are missing.
  StepConfig read;
  KV_TRY(Lenient(v, at, "struct StepConfig", Lenient::Strictness::Whole)
             .field("track", read.track)
             .field("base", read.base)
             .field("dotted", read.dotted)
             .field("triplet", read.triplet)
             .field("gate", read.gate)
             .field("vel_fixed", read.vel_fixed)
             .field("vel", read.vel)
             .custom(
                 "midi",
                 [&](const Value& m, const Where& here) { return settings_json::read_map(m, read.midi, here, false); },
                 [] {})
             .read());
  // Reached only on success, so a failed read leaves `out` as it was.
  out = std::move(read);
  return common::ok();
}

void json_write(common::json::Writer& w, const StepConfig& step) {
  w.begin_object();
  w.member("track", step.track);
  w.member("base", step.base);
  w.member("dotted", step.dotted);
  w.member("triplet", step.triplet);
  w.member("gate", step.gate);
  w.member("vel_fixed", step.vel_fixed);
  w.member("vel", step.vel);
  w.member("midi", step.midi);
  w.end_object();
}

}  // namespace style_editor::stepui
